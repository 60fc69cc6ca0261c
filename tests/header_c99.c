/* The public header as a C99 program sees it, compiled with -pedantic-errors: every declaration
 * is plain C, and the library links into a C program. */
#include "convert/convert.h"

int main(void) {
  /* A file that does not exist: 0, "could not be opened". */
  return ck_fmid("header_c99-no-such-file.blk") == 0 ? 0 : 1;
}
