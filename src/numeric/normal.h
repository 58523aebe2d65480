// The standard normal distribution function and its inverse, in float.
#pragma once

// Phi(x) = float(0.5 * erfc(-x / sqrt 2)) evaluated in double with the C
// library's erfc; a NaN gives 1.0f. The result lies within 0 .. 1 for every x.
float ANORDF(float x);

// The inverse of Phi at p by Wichura's AS 241 (PPND16), in double on p,
// rounded to float. p must lie strictly between 0 and 1: a NaN or a p outside
// is the library's fatal error.
float ANORIN(float p);
