/* A program that uses the installed library: writes a file whose header says format 1.3 and
 * asks the library for its format id. */
#include <stdio.h>
#include <string.h>

#include <convert/convert.h>

int main(void) {
  static const char name[] = "consumer-check.blk";
  unsigned char header[128];
  FILE* file = fopen(name, "wb");
  int32_t id;
  memset(header, 0, sizeof header);
  header[54] = 1; /* the format id bytes: 1, 3 */
  header[55] = 3;
  if (file == NULL || fwrite(header, 1, sizeof header, file) != sizeof header ||
      fclose(file) != 0) {
    fprintf(stderr, "consumer: cannot write %s\n", name);
    return 1;
  }
  id = ck_fmid(name);
  remove(name);
  printf("consumer: ck_fmid gives 0x%02X\n", (unsigned)id);
  return id == 0x13 ? 0 : 1;
}
