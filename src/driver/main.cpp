// ineqbf: Bayesian evaluation of inequality-constrained hypotheses. Reads
// "Input.txt" from the working directory and writes "Output.txt" there.
#include <new>

#include "driver/evaluation.h"
#include "textio/textio.h"

int main() {
  // From here on an allocation that fails ends the run with the fatal stop
  // instead of throwing. Nothing of the program's own allocates before main:
  // its only statics are function-local, made at their first use.
  std::set_new_handler(OutOfMemoryStop);
  StartProcess();
  RunEvaluation();
}
