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

/* ---- Expansion: each reads the file at `path` and writes the work file "decomp.0", replacing any
 * earlier one; `path` itself is never changed. Both return 0 in every case. */

/* Expands a block file whose data is stored in the zero-run code: every header is copied with
 * its compression mark written as 0, every block's data is expanded and filled with 0 bytes to a
 * whole record. `variantCode` is the file's format id: for 112, 128, 133, 144, 145 and 146 the
 * mark is byte 53 of each header and ATDbckup's length lies 0x20000 above its header's length,
 * for every other value byte 52 and 0x10000. A file whose first header has a mark of 0 is stored
 * uncompressed: it is copied unchanged from that header to its end and the stored-uncompressed
 * flag, which the restore conversion reads, is set; a compressed file clears the flag. A missing
 * block, or input that ends inside a header or a block's code, ends the expansion, and
 * "decomp.0" keeps the blocks written so far. Nothing happens when `path` names "decomp.0". */
CONVERT_API int32_t CONVERT_CALL decomp(const char* path, int32_t variantCode);

/* The expansion of `decomp` for the default layout (mark in byte 52, ATDbckup 0x10000 above its
 * header's length), with 0xBB in place of 0 as the fill byte. */
CONVERT_API int32_t CONVERT_CALL dec2(const char* path);

/* ---- Restamps: each copies a work file to `path`, changing only the first header, and deletes
 * the work file. Both return 0 in every case. */

/* Reads "decomp.0" when the low byte of `fromDecomp` is 1 (257 counts as 1), otherwise "temp.0";
 * writes it to `path` with the first header's tag (bytes 1..3) written as 0, 0, 0 and its format
 * id bytes (54, 55) as 1, 3: format 0x13. All else, the compression mark and all block data
 * included, is copied unchanged. The work file is deleted only after `path` was written and
 * closed in full; it stays when it is shorter than one header (then `path` is not opened) or
 * when it is the same file as `path` (then nothing is touched). */
CONVERT_API int32_t CONVERT_CALL cnvrt13(const char* path, int32_t fromDecomp);

/* The restamp of `cnvrt13` with the format id bytes 2, 11: format 0x2B. */
CONVERT_API int32_t CONVERT_CALL cnvrtbri(const char* path, int32_t fromDecomp);

/* ---- Conversions between layouts: each reads srcPath, writes dstPath and deletes srcPath only
 * after dstPath was written and closed without error. Both paths naming one file is refused (0,
 * nothing touched). 0 also when a file cannot be opened or the source ends before a block. */

/* Converts a block file of format 1.2 (typeCode 18) or 1.3 (typeCode 19; any value whose low
 * 16 bits are not 18 is taken as 1.3) to format 1.4: every header restamped, ATDbckup laid out
 * anew with its number table grown from 430 to 542 entries, ATDfrigi cut to one byte.
 * 3 when the 112 new number-table entries received free numbers, 48 when the table had no room
 * and was replaced by its default contents. */
CONVERT_API int32_t CONVERT_CALL cnvrt14(const char* srcPath, const char* dstPath, int32_t typeCode);

/* ---- Conversion to format 0x30, in two stages through the work file "cnvrt3.0". Both return 0
 * in every case; success shows in the files left behind. */

/* First stage: reads "decomp.0" when the low byte of `fromDecomp` is 1 (257 counts as 1),
 * otherwise "temp.0", and writes the work file "cnvrt3.0", whose layout only algn3 reads: every
 * header stamped for format 0x30, each block's data laid out anew by a remap list. The four
 * TMxlt blocks take their list from the text file "tm_data.c" in the library's remap-file
 * directory ("/tm_data.c" while the directory is empty, as it is at load): one line
 * "0x<source offset> 0x<destination offset> <count>" per triple, at most 2369 triples. The list
 * ends at the end of the file or at the first line that is malformed, has a count of 0 or above
 * 65535, starts before the end of the triple before it, or reaches beyond offset 65535 of its
 * block. Without a usable file the TMxlt blocks get no data. The work file read is deleted only
 * after "cnvrt3.0" was written and closed in full; it stays when a block is missing, when it
 * cannot be read, or when it is the same file as "cnvrt3.0" (then nothing is touched). */
CONVERT_API int32_t CONVERT_CALL cnvrt3(int32_t fromDecomp);

/* Second stage: reads "cnvrt3.0" and writes the finished file of format 0x30 to `path` (created
 * or emptied): every header but ATDfrigi's with a lead byte of 0, the TMbckup header back in its
 * usual layout, ATDbckup rebuilt to 119963 bytes, ATDfrigi's length set to 1. "cnvrt3.0" is
 * deleted only after `path` was written and closed without error; it stays when a block is
 * missing, and when `path` names "cnvrt3.0" nothing is touched. */
CONVERT_API int32_t CONVERT_CALL algn3(const char* path);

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
