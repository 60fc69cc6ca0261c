/*
 * convert: identification, zero-run expansion and layout conversion of block files.
 *
 * Every function takes 32-bit arguments and returns a 32-bit result; none throws, prints or
 * keeps an error code. Paths are NUL-terminated 8-bit strings handed unchanged to the C runtime.
 * Work files ("decomp.0", "restore.0", "cnvrt3.0", "temp.0") are relative names and therefore
 * lie in the current directory of the calling process. An output under one of these names (a
 * work file the library creates, or a path the caller gives by such a name) is never opened
 * through a symbolic link in its place (on Windows, a reparse point): the function fails as for
 * an output that cannot be created, and writes nothing.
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

#if defined(CONVERT_STATIC)
/* Linked as a static library: nothing to import or export. */
#define CONVERT_API
#elif defined(_WIN32)
/* The library's module-definition file exports the plain names with their fixed ordinals. */
#if defined(CONVERT_BUILDING_LIBRARY)
#define CONVERT_API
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
 * 0 when the file cannot be opened or read (a read error, never a value made of the bytes that
 * did arrive), -1 when it is shorter than 56 bytes. */
CONVERT_API int32_t CONVERT_CALL ck_fmid(const char* path);

/* 1 when the version text in bytes 56..66 reads as a decimal number of at least 50, else 0
 * (also when the file cannot be opened or read: a read error gives 0). Hexadecimal text and the
 * words for infinity are no decimal number; the decimal point is '.' in every locale. */
CONVERT_API int32_t CONVERT_CALL ck_vrsn(const char* path);

/* 1 when one of bytes 16..32 holds 4, 5 or 7, else 0 (also when the file cannot be opened or
 * read: a read error gives 0). */
CONVERT_API int32_t CONVERT_CALL ck_pbid(const char* path);

/* One header byte as a signed 8-bit value (-128..127), -1 for a byte past the end of the file,
 * 0 when the file cannot be opened or read (a read error gives 0). Only the low byte of `fieldCode`
 * is tested: 28  the compression mark: byte 53 when variantCode is 112, 128 or 133, byte 52
 * otherwise; 29  byte 58;  30  byte 56;  any other value  byte 127. */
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
CONVERT_API int32_t CONVERT_CALL cnvrt14(const char* srcPath, const char* dstPath,
                                         int32_t typeCode);

/* Converts a block file of format 3.0 or 3.1 to format 4.0: every header restamped, ATDbckup
 * laid out anew to a declared length of 122536 bytes with its number table grown from 429 to
 * 541 entries, ATDfrigi cut to one byte. typeCode 49 (compared whole) selects a format 3.1
 * source; every other value, 48 among them, a format 3.0 source. 3 when the 112 new
 * number-table entries received free numbers, 47 when the table had no room and was replaced by
 * its default contents, whether or not the source could then be deleted. */
CONVERT_API int32_t CONVERT_CALL cnvrt4(const char* srcPath, const char* dstPath, int32_t typeCode);

/* The steps after cnvrt4, each from the layout the one before writes. Each restamps every
 * header, keeps six blocks' data, cuts ATDfrigi to one byte and lengthens ATDbckup to its new
 * length T: the source's ATDbckup data copied (its header's length plus 65536, or the length
 * alone when byte 52 of the source's first header is not 0), zeros up to T, then the step's fixed
 * tail bytes. typeCode is never read. After a complete run the result is that of deleting
 * srcPath: 0 when it was deleted, -1 when it was not; so a complete run and a failure both
 * return 0, and the files left behind tell them apart. */

/* Format 4.0 to 4.1 (0x41); T is 123200, ending in 255 pairs of the bytes 3, 34. */
CONVERT_API int32_t CONVERT_CALL cnvrt41(const char* srcPath, const char* dstPath,
                                         int32_t typeCode);

/* Format 4.1 to 5.0 (0x50); T is 124096, with 32 entries made from source ATDbckup bytes 7524 to
 * 7587 and 64 bytes of 1 in the new part. */
CONVERT_API int32_t CONVERT_CALL cnvrt5(const char* srcPath, const char* dstPath, int32_t typeCode);

/* Format 5.0 to 6.0 (0x60); T is 126160, with 1280 bytes of 0xFF and 32 of 0x63 in the new part. */
CONVERT_API int32_t CONVERT_CALL cnvrt6(const char* srcPath, const char* dstPath, int32_t typeCode);

/* Format 6.0 to 6.1 (0x61); T is 127219, ending in the bytes 0xFF, 0xFF, 1. */
CONVERT_API int32_t CONVERT_CALL cnvrt61(const char* srcPath, const char* dstPath,
                                         int32_t typeCode);

/* ---- The x-series, format 7.0 to 8.0, 8.5, 9.0, 9.1 and 9.2: each step reads the layout that
 * the step before writes. Each restamps every header (its tag, and the format id in the first
 * header), fills every block with zero bytes to a whole record, and cuts ATDfrigi to its first
 * data byte; whatever lay between the source's blocks is dropped. `typeCode` is ignored.
 * The result is 0, and srcPath stays, when the paths name one file (nothing is touched), a file
 * cannot be opened, the source ends before a block's name or inside a header, or the destination
 * was not written in full. Otherwise the destination is complete and the result is that of
 * deleting srcPath: 0 when it was deleted, -1 when it was not. */

/* Format 0x80: the TMxlt codes 61..64 at the entry offsets of every whole 354-byte record become
 * 71..74; ATDbckup is extended with zeros to 137027 bytes (a longer one is copied whole), its
 * bytes 136952..137023 set to 0 and 137024..137026 to 1; its header says 0x1743. */
CONVERT_API int32_t CONVERT_CALL cnvrtx10(const char* srcPath, const char* dstPath,
                                          int32_t typeCode);

/* Format 0x85: byte 0 of every header is written as 0; ATDbckup is rebuilt from exactly 137027
 * source bytes, whatever its header says, into 142424 bytes: 80 entries gain seven 0x3F bytes
 * each, and eight preset 500-byte records, an entry area, 88 zero bytes and a preset tail are
 * added; its header says 0x2C58. */
CONVERT_API int32_t CONVERT_CALL cnvrtx15(const char* srcPath, const char* dstPath,
                                          int32_t typeCode);

/* Format 0x90: ATDbckup is extended with zeros to 142776 bytes (a longer one is copied whole),
 * its bytes 142424..142775 set to 0; its header says 0x2DB8. */
CONVERT_API int32_t CONVERT_CALL cnvrtx20(const char* srcPath, const char* dstPath,
                                          int32_t typeCode);

/* Format 0x91: TMbckup gains 19 zero bytes and its header says 0x4C14; ATDbckup is copied for
 * exactly 142776 bytes, whatever its header says, and the header keeps its length bytes. */
CONVERT_API int32_t CONVERT_CALL cnvrtx21(const char* srcPath, const char* dstPath,
                                          int32_t typeCode);

/* Format 0x92: ATDbckup gains 832 zero bytes and its header says 0x30F8. */
CONVERT_API int32_t CONVERT_CALL cnvrtx22(const char* srcPath, const char* dstPath,
                                          int32_t typeCode);

/* Converts a block file of format 6.1 to format 7.0 (format id bytes 7, 0; the format is not
 * tested). Every header is restamped; the first header's compression mark moves from byte 52 to
 * byte 53 and its version text is cleared. The 354-byte TMxlt records are repacked into TMxlt1
 * and TMxlt2 of up to 100 records each and TMxlt3 for the rest, creating the TMxlt3 and TMxlt4
 * headers where needed, and their identifiers renumbered; ATDbckup is rebuilt field by field
 * (1070 records); TMbckup is copied, TMMbckup widened to 403 bytes (both keep no data when the
 * compression mark is set) and ATDfrigi cut to one byte. Fill bytes are 0. A source TMxlt block
 * longer than 64 records is refused. `typeCode` is not used. After a complete run, the result of
 * deleting srcPath: 0 deleted, -1 not deleted. */
CONVERT_API int32_t CONVERT_CALL cnvrt70(const char* srcPath, const char* dstPath,
                                         int32_t typeCode);

/* ---- Conversion to format 0x30, in two stages through the work file "cnvrt3.0". Both return 0
 * in every case; success shows in the files left behind. */

/* First stage: reads "decomp.0" when the low byte of `fromDecomp` is 1 (257 counts as 1),
 * otherwise "temp.0", and writes the work file "cnvrt3.0", whose layout only algn3 reads: every
 * header stamped for format 0x30, each block's data laid out anew by a remap list. The four
 * TMxlt blocks take their list from the text file "tm_data.c" in the library's remap-file
 * directory ("/tm_data.c" while the directory is empty, as it is at load): one line
 * "0x<source offset> 0x<destination offset> <count>" per triple, at most 2369 triples. The list
 * ends at the end of the file or at the first line that is malformed, has a count of 0 or above
 * 65535, reaches beyond offset 65535 of its block, or would make the block's remap write more
 * than 65535 bytes. A triple whose offsets lie behind the end of the copy before it writes and
 * drops nothing before its copy, which reads on from where the input stands. Without a usable
 * file the TMxlt blocks get no data. The work file read is deleted only after "cnvrt3.0" was
 * written and closed in full; it stays when a block is missing, when it cannot be opened, or
 * when it is the same file as "cnvrt3.0" (then nothing is touched). */
CONVERT_API int32_t CONVERT_CALL cnvrt3(int32_t fromDecomp);

/* Sets the directory in which cnvrt3 looks for the remap file: from this call on it opens
 * "<directory>/tm_data.c". The text is copied, whatever its length. A null pointer or "" restores
 * the setting the library has when it is loaded, under which the name opened is "/tm_data.c".
 * Returns 0. A host that never calls it sees the library exactly as before. */
CONVERT_API int32_t CONVERT_CALL set_remap_dir(const char* directory);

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
