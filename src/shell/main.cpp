/*
 * Entry point of the window program; run() does all the work and never returns.
 */
#include "shell/run.h"

int main(int argc, char** argv) { qv::shell::run(argc, argv); }
