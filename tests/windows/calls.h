/* The call lists of the conformance scenarios: "decomp(in.blk,16); cnvrt13(out.blk,1)", each
 * argument a decimal integer or else a path. Shared by the Linux program that records the
 * scenarios and the Windows host that replays them. */
#ifndef CONVERT_CALLS_H
#define CONVERT_CALLS_H

#include <stdint.h> /* NOLINT(modernize-deprecated-headers): a C header too */

#define CALL_MAX_ARGUMENTS 3
#define CALL_MAX_TEXT 260

struct Call {
  char name[32];
  int argumentCount;
  /* Per argument: 1 when it is a path (text), 0 when it is an integer (value). */
  int isText[CALL_MAX_ARGUMENTS];
  char text[CALL_MAX_ARGUMENTS][CALL_MAX_TEXT];
  int32_t value[CALL_MAX_ARGUMENTS];
};

/* Parses up to `capacity` calls separated by ';'. Returns their count, or -1 when the text is
 * malformed or holds more calls than that. */
int parseCalls(const char* text, struct Call* calls, int capacity);

/* Parses up to `capacity` integers separated by ','. Returns their count, or -1. */
int parseResults(const char* text, int32_t* results, int capacity);

#endif
