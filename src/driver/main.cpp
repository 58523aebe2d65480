// ineqbf: Bayesian evaluation of inequality-constrained hypotheses. Reads
// "Input.txt" from the working directory and writes "Output.txt" there.
#include "driver/evaluation.h"

int main() { RunEvaluation(); }
