#pragma once

#include <string_view>

// Scripts the editor injects into its page, compiled in from editor/scripts/*.js.
namespace vornel::scripts
{
extern const std::string_view backendTransport;
extern const std::string_view bridge;
} // namespace vornel::scripts
