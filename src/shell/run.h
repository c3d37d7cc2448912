#pragma once

namespace qv::shell {

// The whole life of the process: configuration, window, start-up hook, loop.
// Does not return; the process ends when the window closes.
[[noreturn]] void run(int argc, char** argv);

}  // namespace qv::shell
