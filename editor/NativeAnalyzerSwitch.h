#pragma once

// The natively painted analyser overlay is an experiment: only a tree configured with
// -DVORNELEQ_NATIVE_ANALYZER_EXPERIMENT=ON creates one. CMake hands the value to the few files
// that read it rather than to the whole library, so that JUCE and the rest of our code compile
// the same in both trees (and ccache serves one to the other).
#ifndef VORNELEQ_NATIVE_ANALYZER_EXPERIMENT
 #error "VORNELEQ_NATIVE_ANALYZER_EXPERIMENT is set by CMake for the files that read it: add this file to that list"
#endif

namespace vornel::editor
{
inline constexpr bool nativeAnalyzerExperimentEnabled = VORNELEQ_NATIVE_ANALYZER_EXPERIMENT != 0;
} // namespace vornel::editor
