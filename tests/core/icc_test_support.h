// ICC profiles for the colour tests: a CMYK printer profile built with lcms2
// from a known ink model, so that the expected colours owe nothing to the
// code under test.
#pragma once

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <vector>

namespace pixlette::test {

// A printer whose cyan ink also takes away 30 % of the green light: the light
// each ink lets through, times the black's, as sRGB.
inline std::array<double, 3> InkModel(double c, double m, double y, double k) {
  return {(1 - c) * (1 - k), (1 - 0.3 * c) * (1 - m) * (1 - k), (1 - y) * (1 - k)};
}

// An ICC v4 output profile of that printer: its CMYK to Lab table.
inline std::vector<uint8_t> ModelCmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM to_lab =
      cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 11, 4, 3, nullptr);
  cmsStageSampleCLut16bit(
      grid,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        const auto model =
            InkModel(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0);
        cmsCIELab colour;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), model.data(), &colour, 1);
        cmsFloat2LabEncoded(out, &colour);
        return TRUE;
      },
      to_lab, 0);
  // An ICC v4 table holds curves on either side of the grid: both straight.
  cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(table, cmsAT_END, grid);
  cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, table);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsPipelineFree(table);
  cmsCloseProfile(profile);
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return bytes;
}

}  // namespace pixlette::test
