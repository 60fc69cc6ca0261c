/*
 * convert: identification, zero-run expansion and layout conversion of block files.
 *
 * Every function takes 32-bit arguments and returns a 32-bit result; none throws, prints or
 * keeps an error code. Paths are NUL-terminated 8-bit strings handed unchanged to the C runtime.
 * Work files ("decomp.0", "restore.0", "cnvrt3.0", "temp.0") are relative names and therefore
 * lie in the current directory of the calling process.
 *
 * The library keeps module-level state and fixed work-file names: call one function at a time,
 * from one thread.
 */
#ifndef CONVERT_CONVERT_H
#define CONVERT_CONVERT_H

#include <stdint.h>

/* On 32-bit Windows the called function removes its own arguments from the stack. */
#if defined(_WIN32) && !defined(_WIN64)
#define CONVERT_CALL __stdcall
#else
#define CONVERT_CALL
#endif

#if defined(_WIN32)
#if defined(CONVERT_BUILDING_LIBRARY)
#define CONVERT_API __declspec(dllexport)
#else
#define CONVERT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define CONVERT_API __attribute__((visibility("default")))
#else
#define CONVERT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Identification: each reads the first header of the file at `path` and writes nothing. */

/* The file's format identifier: (byte 54 << 4) | byte 55, 0 to 0xFFF.
 * 0 when the file cannot be opened, -1 when it is shorter than 56 bytes. */
CONVERT_API int32_t CONVERT_CALL ck_fmid(const char* path);

/* 1 when the version text in bytes 56..66 reads as a number of at least 50, else 0
 * (also when the file cannot be opened). */
CONVERT_API int32_t CONVERT_CALL ck_vrsn(const char* path);

/* 1 when one of bytes 16..32 holds 4, 5 or 7, else 0 (also when the file cannot be opened). */
CONVERT_API int32_t CONVERT_CALL ck_pbid(const char* path);

/* One header byte as a signed 8-bit value (-128..127), -1 for a byte past the end of the file,
 * 0 when the file cannot be opened. Only the low byte of `fieldCode` is tested:
 *   28  the compression mark: byte 53 when variantCode is 112, 128 or 133, byte 52 otherwise;
 *   29  byte 58;  30  byte 56;  any other value  byte 127. */
CONVERT_API int32_t CONVERT_CALL vf_file(const char* path, int32_t fieldCode, int32_t variantCode);

/* ---- Restore conversions: each reads the work file "decomp.0" (written by the expanders), writes
 * the work file "restore.0", then writes the converted file to `path` (created or emptied).
 * Both work files are deleted only after `path` was written and closed without error. Each
 * returns 0 in every case; success shows in the files left behind. A missing or cut-short block,
 * a block whose length does not fit the layout, a file that cannot be opened, or a `path` that
 * names one of the work files stops the call before `path` is written, and "decomp.0" stays. */

/* Format 0x20: stamps every header, inserts 16 zero bytes and a 705-byte trailer into
 * ATDbckup (3 more zero bytes, and a new TMMbckup block in place of the input's, when the
 * expanded file was stored uncompressed), then sets 218 fixed ATDbckup bytes to 0. */
CONVERT_API int32_t CONVERT_CALL cnvrt1(const char* path);

/* Format 0x12: stamps every header, inserts fixed runs and a 495-byte trailer into ATDbckup and
 * 256 zero bytes into TMMbckup, then overwrites fixed stretches of ATDbckup with fixed values.
 * Pays no attention to whether the expanded file was stored uncompressed. */
CONVERT_API int32_t CONVERT_CALL cnvrt2(const char* path);

/* The same operation as cnvrt1, to the byte. */
CONVERT_API int32_t CONVERT_CALL convert1(const char* path);

/* The same operation as cnvrt2, to the byte. */
CONVERT_API int32_t CONVERT_CALL convert2(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* CONVERT_CONVERT_H */
