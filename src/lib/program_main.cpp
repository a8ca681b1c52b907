#include "lib/run.h"

// The full program: the toolkit, the web engine and everything else. The `tessivo` the user
// starts is a small launcher (main.cpp) that becomes this program when there is more to do
// than hand a request to the running instance.
int main(int argc, char** argv) { return tessivo::run(argc, argv); }
