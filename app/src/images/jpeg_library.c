/* See jpeg_library.h: the one place where libjpeg's error jumps land. */
#include "app/src/images/jpeg_library.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* jpeglib.h needs FILE from stdio.h before it. */
/* clang-format off */
#include <jpeglib.h>
#include <jerror.h>
/* clang-format on */

/* A legitimate progressive file has a dozen scans or so; thousands of tiny ones would make a small file
 * cost minutes of decoding. */
#define MAX_SCANS 500

typedef struct {
    struct jpeg_error_mgr pub; /* first, so that libjpeg's error pointer is this guard */
    jmp_buf jump;
    int damaged;
} guard;

static void on_error(j_common_ptr cinfo) {
    longjmp(((guard*)cinfo->err)->jump, 1);
}

/* Warnings are not printed. A file cut short or with its scan data broken is decoded by libjpeg as a
 * grey rest of the picture: that is no picture of the user's, so those two count as damage. */
static void on_message(j_common_ptr cinfo, int level) {
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)) {
        ((guard*)cinfo->err)->damaged = 1;
    }
}

static void silent(j_common_ptr cinfo) {
    (void)cinfo;
}

static void watch_guard(guard* g) {
    jpeg_std_error(&g->pub);
    g->pub.error_exit = on_error;
    g->pub.emit_message = on_message;
    g->pub.output_message = silent;
    g->damaged = 0;
}

static void count_scans(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && ((j_decompress_ptr)cinfo)->input_scan_number > MAX_SCANS) {
        longjmp(((guard*)cinfo->err)->jump, 1);
    }
}

struct vesmar_jpeg_reader {
    struct jpeg_decompress_struct cinfo;
    guard err;
    struct jpeg_progress_mgr progress;
    uint8_t* row;
    size_t row_size;
};

void vesmar_jpeg_close(vesmar_jpeg_reader* reader) {
    if (reader == NULL) {
        return;
    }
    jpeg_destroy_decompress(&reader->cinfo);
    if (reader->row != NULL) {
        explicit_bzero(reader->row, reader->row_size);
        free(reader->row);
    }
    free(reader);
}

vesmar_jpeg_reader* vesmar_jpeg_open(const uint8_t* data, size_t size, vesmar_jpeg_header* header) {
    /* volatile: read again after a jump back to the setjmp below. */
    vesmar_jpeg_reader* volatile reader = calloc(1, sizeof(vesmar_jpeg_reader));
    if (reader == NULL) {
        return NULL;
    }
    reader->cinfo.err = &reader->err.pub;
    watch_guard(&reader->err);
    if (setjmp(reader->err.jump)) {
        vesmar_jpeg_close(reader);
        return NULL;
    }
    jpeg_create_decompress(&reader->cinfo);
    reader->progress.progress_monitor = count_scans;
    reader->cinfo.progress = &reader->progress;
    jpeg_mem_src(&reader->cinfo, data, (unsigned long)size);
    jpeg_save_markers(&reader->cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&reader->cinfo, TRUE) != JPEG_HEADER_OK) {
        vesmar_jpeg_close(reader);
        return NULL;
    }
    header->width = reader->cinfo.image_width;
    header->height = reader->cinfo.image_height;
    header->exif = NULL;
    header->exif_size = 0;
    for (jpeg_saved_marker_ptr m = reader->cinfo.marker_list; m != NULL; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && memcmp(m->data, "Exif\0\0", 6) == 0) {
            header->exif = m->data;
            header->exif_size = m->data_length;
            break;
        }
    }
    return reader;
}

int vesmar_jpeg_decode(vesmar_jpeg_reader* reader, long max_memory, vesmar_jpeg_row_fn row_fn,
                       void* context) {
    struct jpeg_decompress_struct* const cinfo = &reader->cinfo;
    if (setjmp(reader->err.jump)) {
        return 1;
    }
    /* This also overrides whatever the JPEGMEM variable asked for when the reader was made. */
    cinfo->mem->max_memory_to_use = max_memory;
    /* CMYK and YCCK come out as CMYK, which the caller turns into RGB; everything else as RGB. */
    cinfo->out_color_space =
        cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(cinfo);
    const int components = cinfo->output_components;
    reader->row_size = (size_t)cinfo->output_width * (size_t)components;
    reader->row = calloc(reader->row_size, 1);
    if (reader->row == NULL) {
        return 1;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW rows[1] = {reader->row};
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1 || reader->err.damaged) {
            return 1;
        }
        if (row_fn(context, reader->row, reader->row_size, components, cinfo->saw_Adobe_marker) != 0) {
            return 1;
        }
    }
    jpeg_finish_decompress(cinfo);
    return reader->err.damaged;
}

typedef struct {
    struct jpeg_destination_mgr pub;
    uint8_t* out;
    size_t capacity;
    int overflow;
} bounded_destination;

static void start_output(j_compress_ptr cinfo) {
    bounded_destination* dest = (bounded_destination*)cinfo->dest;
    dest->pub.next_output_byte = dest->out;
    dest->pub.free_in_buffer = dest->capacity;
}

/* The buffer is full: the file is already too large, so the work stops here. */
static boolean output_full(j_compress_ptr cinfo) {
    ((bounded_destination*)cinfo->dest)->overflow = 1;
    longjmp(((guard*)cinfo->err)->jump, 1);
}

static void end_output(j_compress_ptr cinfo) {
    (void)cinfo;
}

int vesmar_jpeg_encode(const uint8_t* rgb, uint32_t width, uint32_t height, int quality, uint8_t* out,
                       size_t capacity, size_t* written) {
    struct jpeg_compress_struct cinfo;
    guard err;
    bounded_destination dest = {{0}, out, capacity, 0};
    dest.pub.init_destination = start_output;
    dest.pub.empty_output_buffer = output_full;
    dest.pub.term_destination = end_output;
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = &err.pub;
    watch_guard(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return dest.overflow ? 1 : 2;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.pub;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    /* Baseline: quantisation values stay within 8 bits. */
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {(JSAMPROW)(rgb + (size_t)cinfo.next_scanline * width * 3)};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    *written = capacity - dest.pub.free_in_buffer;
    jpeg_destroy_compress(&cinfo);
    return 0;
}
