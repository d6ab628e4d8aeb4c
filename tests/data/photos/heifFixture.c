// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: CC0-1.0

// Writes a small HEIC whose four quadrants differ, turned by its own
// rotation and mirror properties or carrying only an EXIF orientation, for
// the HEIF reader's tests. Built and run by make-fixtures.sh, never by CI.
//   heifFixture <out.heic> <width> <height> <heif orientation 1-8> <exif orientation 0-8> [avif|unknown-primaries|clap|10bit]
// With "avif" the picture is coded in AV1 (an AVIF) rather than HEVC; with
// "unknown-primaries" its colour description (nclx) names colour primaries
// of a reserved number, which libheif answers with an error; with "clap" a
// picture of odd sides is coded padded and cropped by a clean aperture
// (clap) rather than through a derived picture; with "10bit" the picture
// has 10 bits per value.
#include <libheif/heif.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int check(struct heif_error e)
{
    if (e.code != heif_error_Ok) {
        fprintf(stderr, "%s\n", e.message);
        exit(1);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7)
        return 2;
    const int av1 = argc == 7 && strcmp(argv[6], "avif") == 0;
    const int unknownPrimaries = argc == 7 && strcmp(argv[6], "unknown-primaries") == 0;
    const int clap = argc == 7 && strcmp(argv[6], "clap") == 0;
    const int deep = argc == 7 && strcmp(argv[6], "10bit") == 0;
    const int width = atoi(argv[2]), height = atoi(argv[3]);
    struct heif_image* image;
    check(heif_image_create(width, height, heif_colorspace_RGB,
                            deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &image));
    check(heif_image_add_plane(image, heif_channel_interleaved, width, height, deep ? 10 : 8));
    int stride;
    uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int right = x >= width / 2, bottom = y >= height / 2;
            const int value[3] = { right ? 230 : 30, bottom ? 200 : 40, 60 + 4 * x };
            for (int c = 0; c < 3; ++c) {
                if (deep) {
                    uint8_t* v = p + y * stride + 6 * x + 2 * c; // little-endian, 10 bits
                    v[0] = (uint8_t)((value[c] << 2) & 0xff);
                    v[1] = (uint8_t)((value[c] << 2) >> 8);
                } else {
                    p[y * stride + 3 * x + c] = (uint8_t)value[c];
                }
            }
        }
    if (unknownPrimaries) {
        struct heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
        nclx->color_primaries = (enum heif_color_primaries)3; // reserved
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        check(heif_image_set_nclx_color_profile(image, nclx));
        heif_nclx_color_profile_free(nclx);
    }
    heif_init(NULL);
    struct heif_context* context = heif_context_alloc();
    struct heif_encoder* encoder;
    check(heif_context_get_encoder_for_format(context, av1 ? heif_compression_AV1 : heif_compression_HEVC, &encoder));
    heif_encoder_set_lossy_quality(encoder, 95);
    struct heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = (enum heif_orientation)atoi(argv[4]);
    if (unknownPrimaries)
        options->macOS_compatibility_workaround_no_nclx_profile = 0; // else no nclx is written
    if (clap)
        options->macOS_compatibility_workaround = 0; // else a derived picture, no clap
    struct heif_image_handle* handle;
    check(heif_context_encode_image(context, image, encoder, options, &handle));
    const int exifOrientation = atoi(argv[5]);
    if (exifOrientation > 0) {
        // "Exif\0\0" is not part of the block libheif stores: a TIFF header
        // (little-endian), one IFD with the orientation tag.
        const uint8_t exif[] = { 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                                 (uint8_t)exifOrientation, 0, 0, 0, 0, 0, 0, 0 };
        check(heif_context_add_exif_metadata(context, handle, exif, sizeof exif));
    }
    check(heif_context_write_to_file(context, argv[1]));
    return 0;
}
