// HEIC files of iOS 18 and later on libheif before 1.18 (Debian 12 has
// 1.15): their gain map and other auxiliary images, and their Exif and XMP
// items, refer to the picture and to the gain map's tone-map item at once,
// and libheif 1.15 refuses any auxiliary image that refers to more than one
// item ("Too many auxiliary image references"). Such a file is read again
// from a copy whose shared references are renamed in place into a type
// libheif passes over: the same length, every offset unchanged. libheif then
// opens the primary picture (the auxiliary images become pictures of their
// own, which are not drawn); what it no longer ties to the picture, the Exif
// and XMP items, is read from the file's own boxes. libheif 1.18 and later
// read these files themselves, and nothing here is used.
#pragma once

#include <libheif/heif.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/library_versions.h"
#include "metadata/blocks.h"

namespace pixlette {

// Whether this libheif refuses references shared by several items
// (core/library_versions.h).
inline constexpr bool kLibheifRefusesSharedReferences = PIXLETTE_LIBHEIF_ONE_AUXILIARY_REFERENCE;

// The copy of the file to read again, where libheif's answer to reading it
// is this libheif's refusal of an auxiliary image that refers to several
// items: WithSharedReferencesSkipped. nullopt for any other answer (success
// above all: a file that libheif reads is never touched), and with a
// libheif that reads such files itself.
std::optional<std::vector<uint8_t>> CopyToReadAgain(const heif_error& answer,
                                                    std::span<const uint8_t> file);

// A copy of the file in which each auxl and cdsc reference of the meta box's
// iref box that names more than one item is renamed (AUXL, CDSC); nullopt
// when the file has none, or no iref box that can be read.
std::optional<std::vector<uint8_t>> WithSharedReferencesSkipped(std::span<const uint8_t> file);

// The first Exif item (after its offset to the TIFF header) and the first XMP
// item that describe (cdsc) the primary item, read from the file's boxes.
MetadataBlocks PrimaryItemMetadata(std::span<const uint8_t> file);

}  // namespace pixlette
