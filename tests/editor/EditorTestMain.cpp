/*
 * Initialises GoogleTest, then hands RUN_ALL_TESTS to runInsideJuceApplication, whose result is
 * returned.
 */
#include <gtest/gtest.h>

#include "tests/editor/JuceApplicationRun.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return vornel::test::runInsideJuceApplication (argc, argv, [] { return RUN_ALL_TESTS(); });
}
