/* A host of convert.dll as a Windows application loads it: the conformance check of the DLL.
 *
 * usage: convert_windows_host DLL DATA_DIR
 *
 * 1. Loads DLL with LoadLibrary and checks its export table: exactly the library's functions,
 *    under their plain names, at their ordinals, each found by name and by ordinal at the same
 *    address.
 * 2. Replays the scenarios that the Linux build recorded in DATA_DIR (convert_record_scenarios):
 *    for each, a fresh load of the DLL in a directory holding only the scenario's inputs, the
 *    calls in order, each made with its 32-bit arguments pushed on the stack and the stack
 *    pointer compared after the call (every function removes its own arguments), each result
 *    compared, and then every file left in the directory compared byte for byte with the files
 *    the Linux build left.
 * Exit status 0 when everything agrees, 1 on any difference, 2 on a usage error. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "calls.h"
#include "convert_export_list.h"

/* The library's functions as a host declares them: 32-bit arguments, the called function
 * removes them from the stack. */
typedef int32_t(__stdcall* ConvertFunction1)(uint32_t);
typedef int32_t(__stdcall* ConvertFunction2)(uint32_t, uint32_t);
typedef int32_t(__stdcall* ConvertFunction3)(uint32_t, uint32_t, uint32_t);
union ConvertFunction {
  FARPROC address;
  ConvertFunction1 one;
  ConvertFunction2 two;
  ConvertFunction3 three;
};

struct Export {
  const char* name;
  int ordinal;
  int arguments;
  union ConvertFunction function;
  int called; /* calls made to it over all scenarios */
};

static struct Export exportTable[] = {
#define X(name, ordinal, arguments) {#name, ordinal, arguments, {NULL}, 0},
    CONVERT_EXPORT_LIST(X)
#undef X
};
enum { kExportCount = sizeof exportTable / sizeof exportTable[0] };

/* Calls `function` with `count` 32-bit words pushed right to left, as the callee-pops convention
 * passes them, and stores in *stackDelta how far the stack pointer after the call lies from where
 * it was before the arguments were pushed: 0 when the function removed exactly its own
 * arguments, -4 per argument when it left them to the caller. Written in assembly because
 * compiled code addresses its frame through the stack pointer and re-adjusts it after a
 * callee-pops call: a wrong callee would crash it or go unseen. The stack pointer is restored
 * from esi, which every convention preserves, so the check survives a wrong function. */
int32_t __cdecl callChecked(union ConvertFunction function, int32_t count, const uint32_t* words,
                            int32_t* stackDelta);
__asm__(
    ".text\n"
    ".globl _callChecked\n"
    "_callChecked:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  movl %esp, %esi\n"     /* the stack pointer before the arguments */
    "  movl 12(%ebp), %ecx\n" /* count */
    "  movl 16(%ebp), %edx\n" /* words */
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%edx,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  call *8(%ebp)\n" /* function */
    "  movl %esp, %ecx\n"
    "  subl %esi, %ecx\n"
    "  movl %esi, %esp\n"
    "  movl 20(%ebp), %edx\n" /* stackDelta */
    "  movl %ecx, (%edx)\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");

/* Two functions of known conventions, to show that the stack check tells them apart. */
static int32_t __stdcall calleePops(uint32_t a, uint32_t b, uint32_t c) {
  return (int32_t)(a + b + c);
}
static int32_t __cdecl callerPops(uint32_t a, uint32_t b, uint32_t c) {
  return (int32_t)(a + b + c);
}

static int differences = 0;

static void difference(const char* scenario, const char* format, const char* detail) {
  ++differences;
  printf("DIFFERENCE %s: ", scenario);
  printf(format, detail);
  printf("\n");
}

static struct Export* findExport(const char* name) {
  int i;
  for (i = 0; i < kExportCount; ++i)
    if (strcmp(exportTable[i].name, name) == 0) return &exportTable[i];
  return NULL;
}

/* The export directory of the loaded image: the ordinal base, one function per ordinal, one
 * plain name per function at the ordinal the list gives it. */
static void checkExportDirectory(HMODULE module) {
  const BYTE* base = (const BYTE*)module;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
  const IMAGE_NT_HEADERS32* nt = (const IMAGE_NT_HEADERS32*)(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY* entry =
      &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const IMAGE_EXPORT_DIRECTORY* directory =
      (const IMAGE_EXPORT_DIRECTORY*)(base + entry->VirtualAddress);
  const DWORD* names = (const DWORD*)(base + directory->AddressOfNames);
  const WORD* nameOrdinals = (const WORD*)(base + directory->AddressOfNameOrdinals);
  char text[96];
  DWORD i;
  if (nt->Signature != IMAGE_NT_SIGNATURE || entry->Size == 0) {
    difference("exports", "%s", "the DLL has no export directory");
    return;
  }
  if (directory->Base != 1 || directory->NumberOfFunctions != kExportCount ||
      directory->NumberOfNames != kExportCount) {
    snprintf(text, sizeof text, "ordinal base %lu, %lu functions, %lu names; expected 1, %d, %d",
             (unsigned long)directory->Base, (unsigned long)directory->NumberOfFunctions,
             (unsigned long)directory->NumberOfNames, kExportCount, kExportCount);
    difference("exports", "%s", text);
  }
  for (i = 0; i < directory->NumberOfNames; ++i) {
    const char* name = (const char*)(base + names[i]);
    const struct Export* expected = findExport(name);
    if (expected == NULL) {
      difference("exports", "unexpected name %s in the export table", name);
    } else if ((int)(nameOrdinals[i] + directory->Base) != expected->ordinal) {
      snprintf(text, sizeof text, "%s at ordinal %lu, expected %d", name,
               (unsigned long)(nameOrdinals[i] + directory->Base), expected->ordinal);
      difference("exports", "%s", text);
    }
  }
}

/* Every function found by its name and by its ordinal, at one address. Counts the checks. */
static int resolveExports(HMODULE module, const char* scenario, int* byName, int* byOrdinal) {
  int i, resolved = 1;
  for (i = 0; i < kExportCount; ++i) {
    struct Export* export = &exportTable[i];
    const FARPROC named = GetProcAddress(module, export->name);
    const FARPROC numbered = GetProcAddress(module, MAKEINTRESOURCEA(export->ordinal));
    if (named == NULL)
      difference(scenario, "%s not found by name", export->name);
    else
      ++*byName;
    if (numbered == NULL)
      difference(scenario, "%s not found by its ordinal", export->name);
    else
      ++*byOrdinal;
    if (named != NULL && numbered != NULL && named != numbered)
      difference(scenario, "%s: its name and its ordinal give different functions", export->name);
    export->function.address = named;
    if (named == NULL || named != numbered) resolved = 0;
  }
  return resolved;
}

/* ---- Files. */

static char dataDir[MAX_PATH];
static char dllPath[MAX_PATH];

static void joinPath(char* out, size_t size, const char* a, const char* b, const char* c) {
  snprintf(out, size, "%s\\%s%s%s", a, b, c != NULL ? "\\" : "", c != NULL ? c : "");
}

/* The names of the files in `directory`, sorted, one after another as NUL-terminated strings.
 * Returns their count; -1 when there are more than fit. */
static int compareNames(const void* a, const void* b) {
  return strcmp((const char*)a, (const char*)b);
}
enum { kMaxFiles = 32, kMaxName = 64 };
static int listFiles(const char* directory, char names[kMaxFiles][kMaxName]) {
  char pattern[MAX_PATH];
  WIN32_FIND_DATAA found;
  HANDLE search;
  int count = 0;
  joinPath(pattern, sizeof pattern, directory, "*", NULL);
  search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (count == kMaxFiles || strlen(found.cFileName) >= kMaxName) {
      FindClose(search);
      return -1;
    }
    strcpy(names[count++], found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  qsort(names, (size_t)count, kMaxName, compareNames);
  return count;
}

/* 1 when the two files hold the same bytes. */
static int sameBytes(const char* pathA, const char* pathB) {
  static unsigned char bufferA[65536], bufferB[65536];
  FILE* a = fopen(pathA, "rb");
  FILE* b = fopen(pathB, "rb");
  int same = a != NULL && b != NULL;
  while (same) {
    const size_t gotA = fread(bufferA, 1, sizeof bufferA, a);
    const size_t gotB = fread(bufferB, 1, sizeof bufferB, b);
    if (gotA != gotB || memcmp(bufferA, bufferB, gotA) != 0) same = 0;
    if (gotA == 0 || gotA < sizeof bufferA) break;
  }
  if (a != NULL) fclose(a);
  if (b != NULL) fclose(b);
  return same;
}

/* Makes `work` an empty directory holding copies of the files in `inputs`. */
static int prepareWorkDir(const char* work, const char* inputs) {
  char names[kMaxFiles][kMaxName];
  char from[MAX_PATH], to[MAX_PATH];
  int i;
  const int count = listFiles(inputs, names);
  if (count < 0 || !CreateDirectoryA(work, NULL)) return 0;
  for (i = 0; i < count; ++i) {
    joinPath(from, sizeof from, inputs, names[i], NULL);
    joinPath(to, sizeof to, work, names[i], NULL);
    if (!CopyFileA(from, to, TRUE)) return 0;
  }
  return 1;
}

static void removeWorkDir(const char* work) {
  char names[kMaxFiles][kMaxName];
  char path[MAX_PATH];
  int i;
  const int count = listFiles(work, names);
  for (i = 0; i < count; ++i) {
    joinPath(path, sizeof path, work, names[i], NULL);
    DeleteFileA(path);
  }
  RemoveDirectoryA(work);
}

/* The files left in `work` against those the Linux build left in `expected`. */
static void compareFiles(const char* scenario, const char* work, const char* expected) {
  char left[kMaxFiles][kMaxName], wanted[kMaxFiles][kMaxName];
  char pathA[MAX_PATH], pathB[MAX_PATH];
  const int leftCount = listFiles(work, left);
  const int wantedCount = listFiles(expected, wanted);
  int i;
  if (leftCount != wantedCount || leftCount < 0) {
    char text[64];
    snprintf(text, sizeof text, "%d files left, the Linux build left %d", leftCount, wantedCount);
    difference(scenario, "%s", text);
    return;
  }
  for (i = 0; i < leftCount; ++i) {
    if (strcmp(left[i], wanted[i]) != 0) {
      difference(scenario, "file %s left in place of the Linux build's", left[i]);
      continue;
    }
    joinPath(pathA, sizeof pathA, work, left[i], NULL);
    joinPath(pathB, sizeof pathB, expected, wanted[i], NULL);
    if (!sameBytes(pathA, pathB))
      difference(scenario, "%s differs from the Linux build's", left[i]);
  }
}

/* ---- Scenarios. */

static int callsMade = 0;

/* Runs one scenario's calls in a fresh load of the DLL; returns 0 when it could not be run. */
static int runCalls(const char* scenario, const char* callText, const char* resultText, int* byName,
                    int* byOrdinal) {
  struct Call calls[32];
  int32_t results[32];
  const int count = parseCalls(callText, calls, 32);
  const int resultCount = parseResults(resultText, results, 32);
  HMODULE module;
  int i;
  if (count <= 0 || resultCount != count) {
    difference(scenario, "malformed scenario: %s", callText);
    return 0;
  }
  module = LoadLibraryA(dllPath);
  if (module == NULL) {
    difference(scenario, "LoadLibrary failed for %s", dllPath);
    return 0;
  }
  if (resolveExports(module, scenario, byName, byOrdinal)) {
    for (i = 0; i < count; ++i) {
      struct Export* export = findExport(calls[i].name);
      uint32_t words[CALL_MAX_ARGUMENTS];
      int32_t result, stackDelta = 0;
      int a;
      char text[128];
      if (export == NULL) {
        difference(scenario, "%s is not an export of this build", calls[i].name);
        break;
      }
      if (export->arguments != calls[i].argumentCount) {
        difference(scenario, "%s called with the wrong number of arguments", calls[i].name);
        break;
      }
      for (a = 0; a < calls[i].argumentCount; ++a)
        words[a] = calls[i].isText[a] ? (uint32_t)(uintptr_t)calls[i].text[a]
                                      : (uint32_t)calls[i].value[a];
      result = callChecked(export->function, calls[i].argumentCount, words, &stackDelta);
      ++export->called;
      ++callsMade;
      if (stackDelta != 0) {
        snprintf(text, sizeof text, "%s left the stack pointer %ld bytes off", calls[i].name,
                 (long)stackDelta);
        difference(scenario, "%s", text);
      }
      if (result != results[i]) {
        snprintf(text, sizeof text, "%s returned %ld, the Linux build %ld", calls[i].name,
                 (long)result, (long)results[i]);
        difference(scenario, "%s", text);
      }
    }
  }
  FreeLibrary(module);
  /* The library's state lives as long as it is loaded: the next scenario needs a fresh load. */
  if (GetModuleHandleA(dllPath) != NULL)
    difference(scenario, "%s", "the DLL stayed loaded after FreeLibrary");
  return 1;
}

static int checkStackCheck(void) {
  const uint32_t words[3] = {1, 2, 3};
  int32_t pops = 1, leaves = 0, a, b;
  union ConvertFunction function;
  function.three = calleePops;
  a = callChecked(function, 3, words, &pops);
  /* A function that leaves its arguments to the caller, called as the DLL's functions are. */
  function.address = (FARPROC)(void (*)(void))callerPops;
  b = callChecked(function, 3, words, &leaves);
  return a == 6 && b == 6 && pops == 0 && leaves == -12;
}

/* The identification checks on a file that does not exist, each called as compiled host code
 * calls it, through its callee-pops pointer type: 0, "could not be opened". */
static void checkCompiledCalls(void) {
  static const char missing[] = "convert-host-no-such-file.blk";
  const uint32_t path = (uint32_t)(uintptr_t)missing;
  const struct Export* fmid = findExport("ck_fmid");
  const struct Export* vrsn = findExport("ck_vrsn");
  const struct Export* pbid = findExport("ck_pbid");
  const struct Export* field = findExport("vf_file");
  if (fmid == NULL || vrsn == NULL || pbid == NULL || field == NULL) {
    difference("exports", "%s", "an identification check is missing");
    return;
  }
  if (fmid->function.one(path) != 0 || vrsn->function.one(path) != 0 ||
      pbid->function.one(path) != 0 || field->function.three(path, 28, 16) != 0)
    difference("exports", "%s", "an identification check of a missing file did not give 0");
}

int main(int argc, char** argv) {
  char manifestPath[MAX_PATH], line[8192];
  FILE* manifest;
  HMODULE module;
  int byName = 0, byOrdinal = 0, scenarios = 0, i, uncovered = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: convert_windows_host DLL DATA_DIR\n");
    return 2;
  }
  if (GetFullPathNameA(argv[1], MAX_PATH, dllPath, NULL) == 0 ||
      GetFullPathNameA(argv[2], MAX_PATH, dataDir, NULL) == 0) {
    fprintf(stderr, "convert_windows_host: bad path\n");
    return 2;
  }
  if (!checkStackCheck()) {
    printf("the stack check does not tell the two conventions apart\n");
    return 1;
  }
  printf("stack check: a function that leaves its arguments to the caller shows\n");

  module = LoadLibraryA(dllPath);
  if (module == NULL) {
    printf("LoadLibrary failed for %s (error %lu)\n", dllPath, (unsigned long)GetLastError());
    return 1;
  }
  checkExportDirectory(module);
  if (resolveExports(module, "exports", &byName, &byOrdinal)) checkCompiledCalls();
  FreeLibrary(module);
  printf("convert.dll: %d functions checked by name, %d by ordinal\n", byName, byOrdinal);

  joinPath(manifestPath, sizeof manifestPath, dataDir, "manifest.tsv", NULL);
  manifest = fopen(manifestPath, "r");
  if (manifest == NULL) {
    printf("cannot read %s\n", manifestPath);
    return 1;
  }
  CreateDirectoryA(strcat(strcpy(line, dataDir), "\\work"), NULL);
  while (fgets(line, sizeof line, manifest) != NULL) {
    char work[MAX_PATH], inputs[MAX_PATH], expected[MAX_PATH];
    char* id = strtok(line, "\t\r\n");
    char* calls = strtok(NULL, "\t\r\n");
    char* results = strtok(NULL, "\t\r\n");
    int unusedName = 0, unusedOrdinal = 0;
    if (id == NULL || calls == NULL || results == NULL) continue;
    joinPath(work, sizeof work, dataDir, "work", id);
    joinPath(inputs, sizeof inputs, dataDir, "inputs", id);
    joinPath(expected, sizeof expected, dataDir, "files", id);
    if (!prepareWorkDir(work, inputs)) {
      difference(id, "cannot prepare %s", work);
      continue;
    }
    if (!SetCurrentDirectoryA(work)) {
      difference(id, "cannot enter %s", work);
      continue;
    }
    if (runCalls(id, calls, results, &unusedName, &unusedOrdinal)) {
      SetCurrentDirectoryA(dataDir);
      compareFiles(id, work, expected);
      ++scenarios;
    }
    SetCurrentDirectoryA(dataDir);
    removeWorkDir(work);
  }
  fclose(manifest);

  for (i = 0; i < kExportCount; ++i) {
    if (exportTable[i].called == 0) {
      difference("coverage", "no scenario calls %s", exportTable[i].name);
      ++uncovered;
    }
  }
  printf(
      "convert.dll: %d scenarios compared with the Linux build, %d calls, the stack pointer "
      "checked after each; %d of %d functions called\n",
      scenarios, callsMade, kExportCount - uncovered, kExportCount);
  printf("convert.dll: %d differences\n", differences);
  return differences == 0 && scenarios > 0 ? 0 : 1;
}
