/* A host built as a program of the Microsoft toolchain is built: the MSVC ABI, an MSVC-style
 * linker with its defaults (SafeSEH included), and the library reached through an import library
 * and the installed convert.h alone. No C runtime and no Windows headers: the few KERNEL32
 * functions it needs are declared here, and the program starts at consumerStart.
 *
 * It calls every function of the library once, in the current directory, and checks each result
 * against the known answer: the identification checks, the expansions and the restamps on a
 * 128-byte file of format 1.3 that it writes itself, every other function on a name that does not
 * exist (each fails with 0 and writes nothing). Linked against an import library by name or one
 * by ordinal, it runs the same. Exit status 0 when every answer is right, 1 otherwise. */
#include <convert/convert.h>

#define KERNEL32_API __declspec(dllimport) __stdcall
typedef void* Handle;
KERNEL32_API Handle GetStdHandle(unsigned long which);
KERNEL32_API int WriteFile(Handle file, const void* bytes, unsigned long count,
                           unsigned long* written, void* overlapped);
KERNEL32_API Handle CreateFileA(const char* name, unsigned long access, unsigned long share,
                                void* security, unsigned long disposition, unsigned long flags,
                                Handle templateFile);
KERNEL32_API int CloseHandle(Handle file);
KERNEL32_API int DeleteFileA(const char* name);
KERNEL32_API __declspec(noreturn) void ExitProcess(unsigned int status);
#define STD_OUTPUT_HANDLE ((unsigned long)-11)
#define GENERIC_WRITE 0x40000000UL
#define CREATE_ALWAYS 2UL
#define FILE_ATTRIBUTE_NORMAL 0x80UL
#define INVALID_HANDLE ((Handle)(long)-1)

static const char kFile[] = "msvc-consumer.blk";
static const char kMissing[] = "msvc-consumer-missing.blk";
static const char kOutput[] = "msvc-consumer-out.blk";

/* The header of TMxlt1, the file header, of format 1.3: version text "72" (50 or more), a 5
 * among bytes 16 to 32, no compression mark (stored uncompressed). */
static const unsigned char kHeader[128] = {
    [8] = 'T', [9] = 'M', [10] = 'x', [11] = 'l', [12] = 't', [13] = '1',
    [20] = 5,  [54] = 1,  [55] = 3,   [56] = '7', [57] = '2'};

static unsigned callCount;
static unsigned wrongCount;

static void print(const char* text) {
  unsigned long length = 0, written;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void printNumber(long value) {
  char digits[12];
  int at = (int)sizeof digits - 1;
  unsigned long magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
  digits[at] = '\0';
  do {
    digits[--at] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  print(digits + at);
}

static void expect(const char* call, int32_t result, int32_t expected) {
  ++callCount;
  if (result == expected) return;
  ++wrongCount;
  print("msvc consumer: ");
  print(call);
  print(" gave ");
  printNumber(result);
  print(", expected ");
  printNumber(expected);
  print("\n");
}

static int writeFixture(void) {
  unsigned long written = 0;
  const Handle file =
      CreateFileA(kFile, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  int ok;
  if (file == INVALID_HANDLE) return 0;
  ok = WriteFile(file, kHeader, sizeof kHeader, &written, 0) && written == sizeof kHeader;
  return CloseHandle(file) && ok;
}

void consumerStart(void) {
  if (!writeFixture()) {
    print("msvc consumer: cannot write the fixture\n");
    ExitProcess(1);
  }
  expect("ck_fmid", ck_fmid(kFile), 0x13);
  expect("ck_vrsn", ck_vrsn(kFile), 1);
  expect("ck_pbid", ck_pbid(kFile), 1);
  expect("vf_file(30)", vf_file(kFile, 30, 0), '7');

  /* Stored uncompressed: each expansion copies the file to "decomp.0", which the restamp reads
   * into the output and deletes. */
  expect("decomp", decomp(kFile, 0x13), 0);
  expect("cnvrtbri", cnvrtbri(kOutput, 1), 0);
  expect("ck_fmid after decomp and cnvrtbri", ck_fmid(kOutput), 0x2B);
  expect("ck_fmid of the deleted decomp.0", ck_fmid("decomp.0"), 0);
  expect("dec2", dec2(kFile), 0);
  expect("cnvrt13", cnvrt13(kOutput, 1), 0);
  expect("ck_fmid after dec2 and cnvrt13", ck_fmid(kOutput), 0x13);
  DeleteFileA(kOutput);

  /* Nothing to read: each fails with 0. */
  expect("set_remap_dir", set_remap_dir(""), 0);
  expect("cnvrt3", cnvrt3(1), 0);
  expect("algn3", algn3(kOutput), 0);
  expect("cnvrt1", cnvrt1(kOutput), 0);
  expect("cnvrt2", cnvrt2(kOutput), 0);
  expect("convert1", convert1(kOutput), 0);
  expect("convert2", convert2(kOutput), 0);
  expect("cnvrt14", cnvrt14(kMissing, kOutput, 19), 0);
  expect("cnvrt4", cnvrt4(kMissing, kOutput, 48), 0);
  expect("cnvrt41", cnvrt41(kMissing, kOutput, 0), 0);
  expect("cnvrt5", cnvrt5(kMissing, kOutput, 0), 0);
  expect("cnvrt6", cnvrt6(kMissing, kOutput, 0), 0);
  expect("cnvrt61", cnvrt61(kMissing, kOutput, 0), 0);
  expect("cnvrt70", cnvrt70(kMissing, kOutput, 0), 0);
  expect("cnvrtx10", cnvrtx10(kMissing, kOutput, 0), 0);
  expect("cnvrtx15", cnvrtx15(kMissing, kOutput, 0), 0);
  expect("cnvrtx20", cnvrtx20(kMissing, kOutput, 0), 0);
  expect("cnvrtx21", cnvrtx21(kMissing, kOutput, 0), 0);
  expect("cnvrtx22", cnvrtx22(kMissing, kOutput, 0), 0);
  expect("ck_fmid of the output no call wrote", ck_fmid(kOutput), 0);
  DeleteFileA(kFile);

  print("msvc consumer: ");
  printNumber((long)callCount);
  print(" calls, ");
  printNumber((long)wrongCount);
  print(" wrong\n");
  ExitProcess(wrongCount == 0 ? 0 : 1);
}
