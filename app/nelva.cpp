// The nelva program.
#include "shell/main.h"

int main(int argc, char** argv) { return exe_main(argc, argv); }
