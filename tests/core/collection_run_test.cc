/*
 * Runs lists of thumbnail jobs over real files in temporary folders and checks both what is
 * reported for each job and what lies on disk afterwards. Each test writes its originals, hands
 * source and output paths to RunThumbnailJobs with a box, a quality and a worker count, and
 * gathers the JobResult passed to the callback under the job's index in the list. Written
 * thumbnails are then loaded again, so that the reported size and byte count are held against the
 * file itself. The last test also sends the same photo through RunBatch and compares the two
 * outputs byte for byte.
 */
#include "batch/collection_run.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "batch/window_batch.h"
#include "core/errors.h"
#include "formats/jpeg_encoder.h"
#include "metadata/exif.h"
#include "tests/core/batch_originals.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::Landscape;
using test::Portrait;
using test::SizeOf;

// Originals in <tmp>/org, thumbnails into <tmp>/nail.
class CollectionRunTest : public test::BatchFolders {
 protected:
  CollectionRunTest() : BatchFolders("org", "nail") {}
};

// The list holds one job for each way of ending, and runs with one worker and again with three,
// because the ends must not depend on how many jobs are under way at once.
TEST_F(CollectionRunTest, JobsEndOneByOneAndGoOnPastFailures) {
  const std::pair<const char*, std::string> originals[] = {
      {"a.JPG", Landscape()},
      {"b.JPG", "not a JPEG image"},
      {"empty.JPG", ""},
      {"c.JPG", Portrait()},
      {"tnyc.JPG", Landscape()},  // replaced by c.JPG's thumbnail before it is read
  };
  std::vector<ThumbnailJob> jobs;
  for (const auto& [name, bytes] : originals) {
    test::WriteFile(org_ / name, bytes);
    jobs.push_back({(org_ / name).string(), (org_ / ("tny" + std::string(name))).string()});
  }
  // Nothing ever writes gone.JPG, so job 5 has a path but no file behind it.
  jobs.push_back({(org_ / "gone.JPG").string(), (org_ / "tnygone.JPG").string()});
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    // The second pass must not be satisfied by thumbnails left from the first. tnyc.JPG is both
    // job 3's output and job 4's original, so it is removed here and written afresh as the
    // landscape before each run.
    for (const char* name : {"tnya.JPG", "tnyc.JPG", "tnytnyc.JPG"}) fs::remove(org_ / name);
    test::WriteFile(org_ / "tnyc.JPG", Landscape());
    std::map<size_t, std::string> ends;
    std::map<size_t, ThumbSize> sizes;
    RunThumbnailJobs(jobs, {128, 128, 80}, workers, [&](size_t job, const JobResult& result) {
      // The callback fills both maps without a lock, so the test relies on its calls not
      // overlapping even with three workers.
      std::string& end = ends[job];
      // A job reported twice leaves " and again " in its text, which fails the comparison below; a
      // job never reported is missing from the map.
      if (!end.empty()) end += " and again ";
      // What a written thumbnail is, as a report gives it; nothing for the rest.
      EXPECT_GE(result.milliseconds, 0.0);
      if (!result.error && result.outcome == ThumbnailOutcome::kWritten) {
        sizes[job] = {result.width, result.height};
        EXPECT_EQ(result.bytes, fs::file_size(jobs[job].output_path)) << job;
      } else {
        EXPECT_EQ((ThumbSize{result.width, result.height}), (ThumbSize{0, 0})) << job;
        EXPECT_EQ(result.bytes, 0u) << job;
      }
      if (result.error) {
        // An exception_ptr can only be looked into by throwing it again. Only Exception is caught,
        // so an error of another type would leave the callback.
        try {
          std::rethrow_exception(result.error);
        } catch (const Exception& e) {
          end += "failed: " + e.Message();
        }
      } else {
        end += result.outcome == ThumbnailOutcome::kWritten        ? "written"
               : result.outcome == ThumbnailOutcome::kEmptyPicture ? "empty"
                                                                   : "no file";
      }
    });
    // The map sorts by job index, so this checks how each job ended but not the order in which the
    // reports came.
    EXPECT_EQ(ends, (std::map<size_t, std::string>{{0, "written"},
                                                   {1, "failed: JPEG エラー #53"},
                                                   {2, "empty"},
                                                   {3, "written"},
                                                   {4, "written"},
                                                   {5, "no file"}}));
    EXPECT_EQ(SizeOf(org_ / "tnytnyc.JPG"), (ThumbSize{96, 128}));  // from c.JPG's thumbnail
    // Job 4 proves the order: the 320 x 240 landscape would have given 128 x 96, while c.JPG's 96
    // x 128 thumbnail fills the box's height and stays 96 x 128. Job 3 shows that a 48 x 64
    // original is enlarged to fit.
    EXPECT_EQ(sizes, (std::map<size_t, ThumbSize>{{0, {128, 96}}, {3, {96, 128}}, {4, {96, 128}}}));
  }
}

// A thumbnail encoded and then refused by the file system was not written:
// its result tells no size.
TEST_F(CollectionRunTest, AThumbnailThatCannotBeSavedHasNoSizeInItsResult) {
  test::WriteFile(org_ / "a.JPG", Landscape());
  const ThumbnailJob job{(org_ / "a.JPG").string(), (dest_ / "no such folder" / "a.JPG").string()};
  std::vector<JobResult> results;
  RunThumbnailJobs({job}, {128, 128, 80}, 1,
                   [&](size_t, const JobResult& result) { results.push_back(result); });
  // Fatal, because the checks below read results[0].
  ASSERT_EQ(results.size(), 1u);
  EXPECT_THROW(std::rethrow_exception(results[0].error), EFCreateError);
  EXPECT_EQ((ThumbSize{results[0].width, results[0].height}), (ThumbSize{0, 0}));
  EXPECT_EQ(results[0].bytes, 0u);
  EXPECT_GT(results[0].milliseconds, 0.0);  // the decode and encode took their time
}

// Every EXIF orientation through pixlette-batch's run: the box is fitted to
// the turned size and the thumbnail's corners are the stored picture's turned
// ones. The window's walk over the same file keeps it as stored.
TEST(AutoOrient, ThumbnailsStandAsTheOrientationSays) {
  // Greys of the stored quarters in the order of Case::corners. They lie 80 apart, so the
  // tolerance of 12 used below allows for JPEG loss without taking one quarter for another.
  constexpr test::Quarters kStored{0, 80, 160, 240};
  const std::vector<uint8_t> plain = EncodeJpeg(test::QuartersImage(400, 300, kStored), 95);
  struct Case {
    int orientation;
    ThumbSize size;
    std::array<int, 4> corners;  // top left, top right, bottom left, bottom right
  };
  // Orientations 5 to 8 swap the sides: 400 x 300 becomes 300 x 400 and fits the box as 96 x 128.
  // For 6, a quarter turn clockwise, the stored bottom left (160) moves to the top left and the
  // stored top left (0) to the top right, giving 160, 0, 240, 80. The value 9 is outside EXIF's
  // range of 1 to 8 and is expected to count as 1.
  const Case cases[] = {
      {1, {128, 96}, {0, 80, 160, 240}}, {2, {128, 96}, {80, 0, 240, 160}},
      {3, {128, 96}, {240, 160, 80, 0}}, {4, {128, 96}, {160, 240, 0, 80}},
      {5, {96, 128}, {0, 160, 80, 240}}, {6, {96, 128}, {160, 0, 240, 80}},
      {7, {96, 128}, {240, 80, 160, 0}}, {8, {96, 128}, {80, 240, 0, 160}},
      {9, {128, 96}, {0, 80, 160, 240}},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    // The block holds a single entry: tag 0x0112, EXIF's orientation, of type 3 (a 16-bit number)
    // with a count of 1.
    const std::vector<uint8_t> file = test::SpliceAfterSoi(
        plain,
        test::ExifSegment(test::TiffBlock(c.orientation % 2 == 0,
                                          {{0x0112, 3, 1, static_cast<uint16_t>(c.orientation)}})));
    ASSERT_EQ(ExifOrientation(file), c.orientation == 9 ? 1 : c.orientation);
    const fs::path source = tmp.Path() / "photo.JPG";
    const fs::path output = tmp.Path() / "tnyphoto.JPG";
    test::WriteFile(source, std::string(file.begin(), file.end()));
    JobResult turned;
    RunThumbnailJobs({{source.string(), output.string()}}, {128, 128, 80, true}, 1,
                     [&](size_t, const JobResult& result) { turned = result; });
    EXPECT_FALSE(turned.error);
    const PictureFile thumbnail = PictureFile::Load(output.string());
    ASSERT_EQ((ThumbSize{thumbnail.Width(), thumbnail.Height()}), c.size);
    EXPECT_EQ((ThumbSize{turned.width, turned.height}), c.size);  // as encoded, not as stored
    EXPECT_EQ(turned.bytes, fs::file_size(output));
    // Decoded at the thumbnail's own size, so the corners are sampled without any scaling.
    const RgbImage image = DecodeStretched(thumbnail, thumbnail.Width(), thumbnail.Height());
    const int right = image.width - 2;
    const int bottom = image.height - 2;
    const std::array<int, 4> corners = {test::GreyAt(image, 1, 1), test::GreyAt(image, right, 1),
                                        test::GreyAt(image, 1, bottom),
                                        test::GreyAt(image, right, bottom)};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(corners[i], c.corners[i], 12) << "corner " << i;

    // The window's batch never turns: the same bytes as the file without EXIF.
    const fs::path window_dir = tmp.MakeDir("window" + std::to_string(c.orientation));
    // This has to run while photo.JPG still carries its orientation, before the plain bytes
    // replace it below.
    RunBatch(
        {tmp.Path().string(), window_dir.string(), "w", 80, "128", "128", {{"photo.JPG", true}}});
    // The second run overwrites tnyphoto.JPG, so the turned thumbnail has to be checked before
    // this point.
    test::WriteFile(source, std::string(plain.begin(), plain.end()));
    RunThumbnailJobs({{source.string(), output.string()}}, {128, 128, 80, false}, 1,
                     [](size_t, const JobResult& result) { EXPECT_FALSE(result.error); });
    EXPECT_EQ(ReadFile(window_dir / "wphoto.JPG"), ReadFile(output));
  }
}

}  // namespace
}  // namespace pixlette
