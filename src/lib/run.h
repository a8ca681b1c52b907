#pragma once

namespace tessivo {

// Assembles the application and runs it; returns the process exit status.
int run(int argc, char** argv);

}  // namespace tessivo
