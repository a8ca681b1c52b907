#include "lib/run.h"

int main(int argc, char** argv) { return tessivo::run(argc, argv); }
