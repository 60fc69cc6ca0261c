/* convert.dll given names that are not ASCII, in the ANSI code page of the process, as a host
 * application passes them: a Windows program run under Wine in a locale of that code page.
 *
 * usage: convert_code_page_host DLL CODEPAGE DATA_DIR
 *
 * DATA_DIR holds "f31.blk" (a format 3.1 file), "c30.blk" (an original that decomp with variant
 * 32 expands for cnvrt3) and "tm_data.c" (its remap file). The names of the code page's row
 * below are written here in UTF-8 and handed to the DLL as the bytes of the ANSI code page; the
 * files are made and read through the wide functions, so that the DLL alone reads the ANSI
 * bytes. In a fresh directory, with a fresh load of the DLL for every call:
 * 1. every two-path converter given one file as input and output (the same name, and the name in
 *    other letter case) returns 0 and leaves the file as it was;
 * 2. cnvrt4 from such a name to another gives the result and the bytes it gives between ASCII
 *    names, and deletes the input;
 * 3. set_remap_dir on a directory of such a name gives the same "cnvrt3.0" as an ASCII
 *    directory holding the same remap file, and another than a directory without it.
 * Exit status 0 when all holds, 1 on any difference, 2 on a usage error or a locale that does not
 * give the code page. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

struct Names {
  unsigned codePage;
  const char* file;     /* UTF-8 */
  const char* fileCase; /* the same name in other letter case */
  const char* output;
  const char* directory;
};

/* Euro sign, e acute; Cyrillic; Japanese with a first character whose second byte in code page
 * 932 is 0x5C, the byte of a backslash. */
static const struct Names kNames[] = {
    {1252, "\xE2\x82\xAC.blk", "\xE2\x82\xAC.BLK", "\xC3\xA9t\xC3\xA9.blk", "r\xE2\x82\xACmap"},
    {1251, "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.blk", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.BLK",
     "\xD0\xB2\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4.blk", "\xD1\x80\xD0\xB5\xD0\xBC\xD0\xB0\xD0\xBF"},
    {932, "\xE8\xA1\xA8\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.blk",
     "\xE8\xA1\xA8\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.BLK",
     "\xE5\x87\xBA\xE5\x8A\x9B.blk",
     "\xE8\xA1\xA8\xE3\x83\xAA\xE3\x83\x9E\xE3\x83\x83\xE3\x83\x97"},
};

typedef int32_t(__stdcall* OnePath)(const char*);
typedef int32_t(__stdcall* OneValue)(int32_t);
typedef int32_t(__stdcall* PathValue)(const char*, int32_t);
typedef int32_t(__stdcall* TwoPaths)(const char*, const char*, int32_t);
union Function {
  FARPROC address;
  OnePath onePath;
  OneValue oneValue;
  PathValue pathValue;
  TwoPaths twoPaths;
};

/* The two-path converters and a typeCode each takes. */
static const struct {
  const char* name;
  int32_t typeCode;
} kTwoPathSteps[] = {
    {"cnvrt14", 18}, {"cnvrt4", 49},  {"cnvrt41", 0},  {"cnvrt5", 0},
    {"cnvrt6", 0},   {"cnvrt61", 0},  {"cnvrt70", 0},  {"cnvrtx10", 0},
    {"cnvrtx15", 0}, {"cnvrtx20", 0}, {"cnvrtx21", 0}, {"cnvrtx22", 0},
};

static const char* dllPath;
static wchar_t dataDir[MAX_PATH];
static int differences = 0;

static void difference(const char* what, const char* name) {
  ++differences;
  printf("DIFFERENCE: %s (%s)\n", what, name);
}

/* `utf8` as UTF-16, and as the bytes of the ANSI code page; 0 when the code page lacks a
 * character of it. */
static int wideName(const char* utf8, wchar_t* wide, int size) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, size) > 0;
}
static int ansiName(const char* utf8, char* ansi, int size) {
  wchar_t wide[MAX_PATH];
  BOOL lossy = FALSE;
  return wideName(utf8, wide, MAX_PATH) &&
         WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, size, NULL, &lossy) >
             0 &&
         !lossy;
}

/* The whole file, through the wide functions; NULL when it does not open. */
static unsigned char* readWide(const wchar_t* path, long* size) {
  FILE* file = _wfopen(path, L"rb");
  unsigned char* bytes;
  if (file == NULL) return NULL;
  fseek(file, 0, SEEK_END);
  *size = ftell(file);
  fseek(file, 0, SEEK_SET);
  bytes = (unsigned char*)malloc((size_t)*size + 1);
  if (bytes != NULL && fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
    free(bytes);
    bytes = NULL;
  }
  fclose(file);
  return bytes;
}

/* 1 when the two files hold the same bytes. */
static int sameContent(const wchar_t* a, const wchar_t* b) {
  long sizeA = 0, sizeB = 0;
  unsigned char* bytesA = readWide(a, &sizeA);
  unsigned char* bytesB = readWide(b, &sizeB);
  const int same = bytesA != NULL && bytesB != NULL && sizeA == sizeB &&
                   memcmp(bytesA, bytesB, (size_t)sizeA) == 0;
  free(bytesA);
  free(bytesB);
  return same;
}

static void dataFile(const char* name, wchar_t* path) {
  _snwprintf(path, MAX_PATH, L"%ls\\%hs", dataDir, name);
}

static int copyIn(const char* dataName, const wchar_t* to) {
  wchar_t from[MAX_PATH];
  dataFile(dataName, from);
  return CopyFileW(from, to, FALSE) != 0;
}

static union Function find(HMODULE module, const char* name) {
  union Function function;
  function.address = GetProcAddress(module, name);
  return function;
}

/* One call in a fresh load of the DLL. */
static int32_t callTwoPaths(const char* name, const char* a, const char* b, int32_t code) {
  const HMODULE module = LoadLibraryA(dllPath);
  int32_t result = -99;
  if (module != NULL) {
    const union Function function = find(module, name);
    if (function.address != NULL) result = function.twoPaths(a, b, code);
    FreeLibrary(module);
  }
  return result;
}

/* set_remap_dir(directory); decomp("in.blk", 32); cnvrt3(1), in one load of the DLL. */
static int remapRun(const char* directory) {
  HMODULE module = LoadLibraryA(dllPath);
  int ran = 0;
  if (module != NULL) {
    const union Function setDir = find(module, "set_remap_dir");
    const union Function expand = find(module, "decomp");
    const union Function convert3 = find(module, "cnvrt3");
    if (setDir.address != NULL && expand.address != NULL && convert3.address != NULL) {
      setDir.onePath(directory);
      expand.pathValue("in.blk", 32);
      convert3.oneValue(1);
      ran = 1;
    }
    FreeLibrary(module);
  }
  return ran;
}

static void checkNames(const struct Names* names) {
  char file[MAX_PATH], fileCase[MAX_PATH], output[MAX_PATH], directory[MAX_PATH];
  int before;
  wchar_t wideFile[MAX_PATH], wideOutput[MAX_PATH], wideDirectory[MAX_PATH], remapFile[MAX_PATH];
  wchar_t original[MAX_PATH];
  size_t i;
  if (!ansiName(names->file, file, MAX_PATH) || !ansiName(names->fileCase, fileCase, MAX_PATH) ||
      !ansiName(names->output, output, MAX_PATH) ||
      !ansiName(names->directory, directory, MAX_PATH) ||
      !wideName(names->file, wideFile, MAX_PATH) ||
      !wideName(names->output, wideOutput, MAX_PATH) ||
      !wideName(names->directory, wideDirectory, MAX_PATH)) {
    difference("a name the code page cannot hold", names->file);
    return;
  }
  dataFile("f31.blk", original);

  /* 1. One file as input and output. */
  before = differences;
  for (i = 0; i < sizeof kTwoPathSteps / sizeof kTwoPathSteps[0]; ++i) {
    const char* const spellings[] = {file, fileCase};
    int s;
    for (s = 0; s < 2; ++s) {
      int32_t result;
      if (!copyIn("f31.blk", wideFile)) difference("cannot make the file", names->file);
      result = callTwoPaths(kTwoPathSteps[i].name, file, spellings[s], kTwoPathSteps[i].typeCode);
      if (result != 0) difference("a same-file call did not return 0", kTwoPathSteps[i].name);
      if (!sameContent(wideFile, original))
        difference(s == 0 ? "a same-file call changed the file"
                          : "a same-file call in other letter case changed the file",
                   kTwoPathSteps[i].name);
    }
  }
  if (differences == before)
    printf("code page %u: %u two-path converters refuse %s as their own output, in both cases\n",
           names->codePage, (unsigned)(sizeof kTwoPathSteps / sizeof kTwoPathSteps[0]),
           names->file);

  /* 2. From one such name to another, against the same call between ASCII names. */
  before = differences;
  {
    int32_t ascii, named;
    if (!copyIn("f31.blk", L"ascii_in.blk") || !copyIn("f31.blk", wideFile))
      difference("cannot make the inputs", names->file);
    ascii = callTwoPaths("cnvrt4", "ascii_in.blk", "ascii_out.blk", 49);
    named = callTwoPaths("cnvrt4", file, output, 49);
    if (named != ascii) difference("cnvrt4 between such names gives another result", names->output);
    if (!sameContent(wideOutput, L"ascii_out.blk"))
      difference("cnvrt4 between such names writes other bytes", names->output);
    if (GetFileAttributesW(wideFile) != INVALID_FILE_ATTRIBUTES)
      difference("cnvrt4 left its input", names->file);
    if (differences == before)
      printf(
          "code page %u: cnvrt4(\"%s\", \"%s\", 49) writes the bytes of ASCII names and "
          "deletes its input\n",
          names->codePage, names->file, names->output);
  }

  /* 3. The remap directory. */
  before = differences;
  {
    const char* const runs[] = {directory, "remap", "none"};
    const wchar_t* const results[] = {L"named.0", L"ascii.0", L"none.0"};
    int r;
    _snwprintf(remapFile, MAX_PATH, L"%ls\\tm_data.c", wideDirectory);
    if (!CreateDirectoryW(wideDirectory, NULL) || !CreateDirectoryW(L"remap", NULL) ||
        !CreateDirectoryW(L"none", NULL) || !copyIn("tm_data.c", remapFile) ||
        !copyIn("tm_data.c", L"remap\\tm_data.c"))
      difference("cannot make the remap directories", names->directory);
    for (r = 0; r < 3; ++r) {
      if (!copyIn("c30.blk", L"in.blk")) difference("cannot make the input", "c30.blk");
      if (!remapRun(runs[r])) difference("cannot call cnvrt3", runs[r]);
      if (!MoveFileW(L"cnvrt3.0", results[r])) difference("cnvrt3 wrote no cnvrt3.0", runs[r]);
    }
    if (!sameContent(L"named.0", L"ascii.0"))
      difference("set_remap_dir on such a directory gives other bytes", names->directory);
    if (sameContent(L"ascii.0", L"none.0"))
      difference("the remap file made no difference", names->directory);
    if (differences == before)
      printf("code page %u: set_remap_dir(\"%s\") gives the 3.0 bytes of an ASCII directory\n",
             names->codePage, names->directory);
  }
}

int main(int argc, char** argv) {
  unsigned codePage;
  size_t i;
  wchar_t work[MAX_PATH];
  if (argc != 4) {
    fprintf(stderr, "usage: %s DLL CODEPAGE DATA_DIR\n", argv[0]);
    return 2;
  }
  codePage = (unsigned)strtoul(argv[2], NULL, 10);
  if (GetACP() != codePage) {
    fprintf(stderr, "the ANSI code page is %u, not %u: the locale does not give it\n", GetACP(),
            codePage);
    return 2;
  }
  dllPath = argv[1];
  if (GetFullPathNameA(argv[1], 0, NULL, NULL) == 0) return 2;
  {
    static char fullDll[MAX_PATH];
    GetFullPathNameA(argv[1], MAX_PATH, fullDll, NULL);
    dllPath = fullDll;
  }
  if (MultiByteToWideChar(CP_ACP, 0, argv[3], -1, work, MAX_PATH) == 0 ||
      GetFullPathNameW(work, MAX_PATH, dataDir, NULL) == 0)
    return 2;
  _snwprintf(work, MAX_PATH, L"%ls\\cp%u", dataDir, codePage);
  if (!CreateDirectoryW(work, NULL) || !SetCurrentDirectoryW(work)) {
    fprintf(stderr, "cannot make a fresh directory for the code page\n");
    return 2;
  }
  for (i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
    if (kNames[i].codePage == codePage) checkNames(&kNames[i]);
  if (differences > 0) {
    printf("code page %u: %d difference(s)\n", codePage, differences);
    return 1;
  }
  return 0;
}
