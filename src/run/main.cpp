/*
 * Hands the command line to velk::run and returns its result.
 */
#include "run/run.h"

int main(int argc, char** argv) { return velk::run(argc, argv); }
