// The version of Korvo's programs (korvo, korvo-song): one number for the
// whole project, printed by --version.
#pragma once

namespace korvo {

constexpr const char* kVersion = "0.1.0";

}  // namespace korvo
