#pragma once
/* The calls into libjpeg, kept in one small C file: libjpeg reports a fatal error by a jump back to a
 * setjmp point, which must never cross C++ frames. Every function here sets its own point and turns a
 * jump into a plain failure code; nothing above it ever sees one. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vesmar_jpeg_reader vesmar_jpeg_reader;

typedef struct {
    uint32_t width;
    uint32_t height;
    /* The first APP1 segment that holds EXIF data ("Exif\0\0" and the TIFF block), inside the reader. */
    const uint8_t* exif;
    size_t exif_size;
} vesmar_jpeg_header;

/* Receives each decoded row of `width` pixels: three (RGB) or four (CMYK, `inverted` when stored the
 * Adobe way) bytes a pixel. Answers 0 to go on. */
typedef int (*vesmar_jpeg_row_fn)(void* context, const uint8_t* row, size_t size, int components,
                                  int inverted);

/* Reads the header of `size` bytes at `data` (kept, not copied: they must outlive the reader). NULL
 * when the header is unreadable. */
vesmar_jpeg_reader* vesmar_jpeg_open(const uint8_t* data, size_t size, vesmar_jpeg_header* header);

/* Decodes every row, top to bottom. `max_memory` bounds what libjpeg may take for the whole-picture
 * buffers of a progressive or multi-scan file. 0 on success; a damaged or cut-short file, a picture
 * beyond the memory bound, or a row function that asked to stop all answer non-zero. */
int vesmar_jpeg_decode(vesmar_jpeg_reader* reader, long max_memory, vesmar_jpeg_row_fn row_fn, void* context);

void vesmar_jpeg_close(vesmar_jpeg_reader* reader);

/* Encodes `height` rows of `width` RGB pixels as a baseline JFIF file at `quality`, into `out`.
 * 0: `*written` bytes were written; 1: the file would be larger than `capacity`; 2: the encoder failed. */
int vesmar_jpeg_encode(const uint8_t* rgb, uint32_t width, uint32_t height, int quality, uint8_t* out,
                       size_t capacity, size_t* written);

#ifdef __cplusplus
}
#endif
