// ineqbf: Bayesian evaluation of inequality-constrained hypotheses. Reads
// "Input.txt" from the working directory and writes "Output.txt" there.
#include <new>

#include "driver/evaluation.h"
#include "textio/textio.h"

int main() {
  StartProcess();
  try {
    RunEvaluation();
  } catch (const std::bad_alloc&) {
    FatalStop("out of memory");
  }
}
