// Camera RAW files through LibRaw (Debian 12: 0.20, Debian 13: 0.21). A
// thumbnail comes from the camera's preview where it is large enough: a
// JPEG, decoded reduced in the DCT domain as any JPEG original is, or a
// bitmap. Otherwise the raw samples are developed at half size (LibRaw's
// half-size mode: one pixel of each 2 x 2 block of the colour filter array,
// no interpolation), with the camera's white balance and its matrix into
// sRGB, at 16 bits, and the resampler reduces them. The file is read where
// LibRaw asks, never whole. Either way the pixels are as the sensor stored
// them: Orientation() gives the turn LibRaw reports for the raw picture,
// which the preview shares.
//
// LibRaw is a large parser of hostile input with a long history of memory
// faults, and Debian's build of it cannot be mended here: every call into it
// runs in a child process of its own (RunLibraw), which sends back what it
// read over a pipe. A file that makes LibRaw crash fails alone, as any
// unreadable picture does; the run and the window go on.
#include <fcntl.h>
#include <libraw/libraw.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/errors.h"
#include "formats/decoder.h"
#include "formats/jpeg_metadata.h"
#include "formats/raw_file.h"
#include "formats/registry.h"
#include "metadata/exif.h"

// Where LibRaw 0.20 (Debian 12) and 0.21 (Debian 13) differ: 0.21 keeps the
// limit on the raw samples' memory among its raw-reading parameters, has no
// handler of its allocation failures (they are its error codes alone), and
// asks its streams for a JPEG 2000 stream only when built for its old video
// formats.
#define PIXLETTE_LIBRAW_0_21 (LIBRAW_VERSION >= LIBRAW_MAKE_VERSION(0, 21, 0))
#if !PIXLETTE_LIBRAW_0_21 || defined(LIBRAW_OLD_VIDEO_SUPPORT)
#define PIXLETTE_LIBRAW_JPEG2000_STREAM 1
#else
#define PIXLETTE_LIBRAW_JPEG2000_STREAM 0
#endif

// libgomp's (LibRaw runs some of its work in OpenMP threads): the batch runs
// its own workers, one picture each. Called in LibRaw's process alone, so
// that the program itself never starts libgomp's threads, which a fork
// would leave behind.
extern "C" void omp_set_num_threads(int threads);
// The sanitizers' (in a build with them): what runs once a report is
// written, in place of the fuzzer's own handling.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

#if defined(__SANITIZE_ADDRESS__)
#define PIXLETTE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXLETTE_SANITIZED 1
#endif
#endif
#ifndef PIXLETTE_SANITIZED
#define PIXLETTE_SANITIZED 0
#endif

namespace pixlette {

extern const InputFormat kRawInput;

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw EPictureError(kRawInput, reason); }

// Why LibRaw's process could not read the file: its reason in words, or the
// errno of a read of the file that failed. What the process raises; the
// program's own exceptions (their words, translated) are made in the
// program alone.
struct Failure {
  std::string reason;
  int error = 0;
};

[[noreturn]] void Refuse(const std::string& reason) { throw Failure{reason, 0}; }

// The failure as the program's exception: EPictureError, or EInOutError for
// a read that failed.
[[noreturn]] void Raise(const Failure& failure) {
  if (failure.error != 0) RaiseInOutError(failure.error);
  Fail(failure.reason);
}

// LibRaw's reason for its error code, in its own words ("unsupported file
// format or not RAW file", "out of memory"). Its input/output error is the
// data ending early or not reading as they should: a read of the file that
// failed is an EInOutError of its own (CheckRead).
[[noreturn]] void FailWith(int code) {
  if (code == LIBRAW_IO_ERROR) Refuse("the file ends early or its data are damaged");
  std::string reason = libraw_strerror(code);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  Refuse(reason);
}

#if !PIXLETTE_LIBRAW_0_21
// LibRaw 0.20 (Debian 12) reads a colour filter pattern of 36 entries, a
// TIFF directory entry of tag 64777 (Kodak's) or of tag 33422 where no 6 x 6
// repeat (tag 33421) came before, into a row of six: past it, and as
// Debian's build compiles that loop, without end, over LibRaw's own memory
// until the program crashes (0.21 reads it as the 6 x 6 pattern it is).
// Whether `bytes` hold such an entry, in either byte order, anywhere: the
// reading stops at the block that holds one, before LibRaw parses it. Eight
// chosen bytes come by chance once in 2^48 places of a file's pixels.
bool HoldsEndlessPattern(std::span<const uint8_t> bytes) {
  auto u16 = [&](size_t at, bool intel) {
    return intel ? unsigned{bytes[at]} | unsigned{bytes[at + 1]} << 8
                 : unsigned{bytes[at]} << 8 | unsigned{bytes[at + 1]};
  };
  const auto* const begin = bytes.data();
  const auto* const end = begin + bytes.size();
  // The count, 36, is the entry's fifth byte (little-endian) or its eighth.
  for (const uint8_t* p = begin; (p = static_cast<const uint8_t*>(
                                      std::memchr(p, 36, static_cast<size_t>(end - p)))) != nullptr;
       ++p) {
    const auto at = static_cast<size_t>(p - begin);
    for (const bool intel : {true, false}) {
      const size_t entry = at - (intel ? 4 : 7);
      if (at < (intel ? 4u : 7u) || entry + 8 > bytes.size()) continue;
      const bool count_36 = intel ? u16(entry + 6, true) == 0 && bytes[entry + 5] == 0
                                  : u16(entry + 4, false) == 0 && bytes[entry + 6] == 0;
      const unsigned tag = u16(entry, intel);
      if (!count_36 || (tag != 33422 && tag != 64777)) continue;
      const bool after_a_6_by_6_repeat = tag == 33422 && entry >= 12 &&
                                         u16(entry - 12, intel) == 33421 &&
                                         u16(entry - 4, intel) == 6 && u16(entry - 2, intel) == 6;
      if (!after_a_6_by_6_repeat) return true;
    }
  }
  return false;
}
#endif

// --- LibRaw's reading of the file, through the source, a block at a time.

class Stream final : public LibRaw_abstract_datastream {
 public:
  explicit Stream(ByteSource& source) : source_(source), size_(source.Size()) {}

  int valid() override { return 1; }

  int read(void* out, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    if (pos_ >= size_) PastTheEnd();
    const uint64_t wanted =
        count > UINT64_MAX / size ? UINT64_MAX : static_cast<uint64_t>(size) * count;
    const size_t total =
        static_cast<size_t>(std::min<uint64_t>(wanted, size_ - std::min(pos_, size_)));
    auto* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < total) {
      if (InBlock(pos_)) {
        const size_t from = static_cast<size_t>(pos_ - block_start_);
        const size_t take = std::min(total - done, block_.size() - from);
        std::memcpy(to + done, block_.data() + from, take);
        done += take, pos_ += take;
      } else if (total - done >= kBlock) {
        // A large read goes straight into the caller's memory.
        const size_t got = source_.ReadAt(pos_, to + done, total - done);
        Spend(got);
        done += got, pos_ += got;
        if (got == 0) break;
      } else if (!Fill(pos_)) {
        break;
      }
    }
    return static_cast<int>((done + size - 1) / size);
  }

  int seek(INT64 offset, int whence) override {
    const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(pos_)
                         : whence == SEEK_END ? static_cast<int64_t>(size_)
                                              : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    int64_t to = 0;
    if (__builtin_add_overflow(base, offset, &to)) return -1;
    pos_ = static_cast<uint64_t>(std::clamp<int64_t>(to, 0, static_cast<int64_t>(size_)));
    return 0;
  }

  INT64 tell() override { return static_cast<INT64>(pos_); }
  INT64 size() override { return static_cast<INT64>(size_); }

  int get_char() override {
    if (pos_ >= size_) PastTheEnd();
    if (pos_ >= size_ || (!InBlock(pos_) && !Fill(pos_))) return -1;
    return block_[static_cast<size_t>(pos_++ - block_start_)];
  }

  // fgets: up to size - 1 bytes, through the first line break.
  char* gets(char* out, int size) override {
    if (size <= 0 || pos_ >= size_) return nullptr;
    int n = 0;
    while (n < size - 1) {
      const int c = get_char();
      if (c < 0) break;
      out[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    out[n] = '\0';
    return n > 0 ? out : nullptr;
  }

  // LibRaw asks for "%d" and "%f" alone: a number after blanks.
  int scanf_one(const char* format, void* value) override {
    int c = get_char();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = get_char();
    char token[32];
    size_t n = 0;
    while (c >= 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != 0 &&
           n + 1 < sizeof token) {
      token[n++] = static_cast<char>(c);
      c = get_char();
    }
    token[n] = '\0';
    if (n == 0) return EOF;
    return std::sscanf(token, format, value);
  }

  int eof() override { return pos_ >= size_; }

  // Whether the reading was stopped at a colour filter pattern that LibRaw
  // 0.20 cannot read (HoldsEndlessPattern).
  bool MetEndlessPattern() const { return endless_pattern_; }
#if PIXLETTE_LIBRAW_JPEG2000_STREAM
  void* make_jas_stream() override { return nullptr; }  // RED's JPEG 2000: not read
#endif

 private:
  static constexpr size_t kBlock = 64 * 1024;

  bool InBlock(uint64_t at) const {
    return at >= block_start_ && at - block_start_ < block_.size();
  }
  // A damaged file can keep LibRaw reading for ever: past its end (a
  // directory of four billion entries, each read at the end of the file), or
  // over and over it. Past a bound, the reading stops LibRaw with its own
  // end-of-file exception, which it turns into its error, as on a file that
  // ends early.
  static constexpr uint64_t kMostReadsPastTheEnd = uint64_t{1} << 20;
  void PastTheEnd() {
    if (++reads_past_the_end_ > kMostReadsPastTheEnd) throw LIBRAW_EXCEPTION_IO_EOF;
  }
  void Spend(uint64_t bytes) {
    read_ += bytes;
    if (read_ > 64 * size_ + (uint64_t{64} << 20)) throw LIBRAW_EXCEPTION_IO_EOF;
  }

  // A block begins a little before where it is asked for, so that a
  // directory entry that runs over the end of the last block is whole in
  // this one, with the entry before it.
  static constexpr uint64_t kLookBack = 32;

  bool Fill(uint64_t at) {
    const uint64_t start = at - std::min(at, kLookBack);
    block_.resize(kBlock);
    const size_t got = source_.ReadAt(start, block_.data(), block_.size());
    Spend(got);
    block_.resize(got);
    block_start_ = start;
#if !PIXLETTE_LIBRAW_0_21
    if (HoldsEndlessPattern(block_)) {
      endless_pattern_ = true;
      throw LIBRAW_EXCEPTION_IO_CORRUPT;
    }
#endif
    return got > at - start;
  }

  ByteSource& source_;
  uint64_t size_;
  uint64_t pos_ = 0;
  std::vector<uint8_t> block_;
  uint64_t block_start_ = 0;
  uint64_t reads_past_the_end_ = 0;
  uint64_t read_ = 0;  // bytes, from the file
  bool endless_pattern_ = false;
};

// LibRaw's own complaints go nowhere: the failure says it in words.
void QuietData(void*, const char*, const int) {}
#if !PIXLETTE_LIBRAW_0_21
void QuietMemory(void*, const char*, const char*) {}
#endif

// LibRaw's turn of the raw picture (dcraw's numbering) as the EXIF
// orientation that makes it upright.
int OrientationOfFlip(int flip) {
  switch (flip) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 3:
      return 3;
    case 4:
      return 5;
    case 5:
      return 8;
    case 6:
      return 6;
    case 7:
      return 7;
    default:
      return 1;
  }
}

// Whether a preview of `preview` pixels shows the whole picture of `picture`
// pixels: its shorter side within two pixels of what the picture's aspect
// gives at its longer side, as for a HEIF file's embedded thumbnail.
bool SameAspect(ThumbSize preview, ThumbSize picture) {
  const int64_t cross =
      int64_t{preview.height} * picture.width - int64_t{preview.width} * picture.height;
  return std::abs(cross) <= 2 * std::max<int64_t>(picture.width, picture.height);
}

// The memory a half-size (or full) develop takes at its peak: the raw
// samples as unpacked, the picture of four samples a pixel they are brought
// into, and the 16-bit RGB picture made of that.
uint64_t DevelopBytes(const libraw_data_t& data, bool half) {
  const libraw_image_sizes_t& s = data.sizes;
  const uint64_t pixels =
      uint64_t{std::max(s.width, s.raw_width)} * uint64_t{std::max(s.height, s.raw_height)};
  const uint64_t planes =
      data.idata.filters != 0 || data.idata.colors == 1 ? 1 : 4;  // a mosaic, or every colour
  const uint64_t developed = (uint64_t{s.width} >> half) * (uint64_t{s.height} >> half) + 1;
  return pixels * planes * 2 + developed * (8 + 6);
}

// LibRaw's own limit on what it allocates for the raw samples, in MiB.
void SetLibrawMemoryLimit(LibRaw& raw, uint64_t bytes) {
  const auto mib = static_cast<unsigned>(std::clamp<uint64_t>(bytes >> 20, 1, 1u << 30));
#if PIXLETTE_LIBRAW_0_21
  raw.imgdata.rawparams.max_raw_memory_mb = mib;
#else
  raw.imgdata.params.max_raw_memory_mb = mib;
#endif
}

#if PIXLETTE_LIBRAW_0_21
using Raw = LibRaw;
bool PreviewUnsafe(const Raw&) { return false; }
#else
// LibRaw 0.20 (Debian 12) writes past its buffers in its readers of the
// previews that are not JPEG files: a preview of uncompressed planes (a
// TIFF directory of compression 0) is read by the length its directory
// declares into a buffer of its width times its height, and Kodak's YCbCr
// preview is unpacked past its picture (0.21 reads both as they should).
// There only a JPEG preview is read; for the others the raw samples are
// developed instead.
class Raw : public LibRaw {
 public:
  using LibRaw::LibRaw;
  bool JpegPreview() const { return thumb_load_raw == nullptr && write_thumb == &Raw::jpeg_thumb; }
};
bool PreviewUnsafe(const Raw& raw) { return !raw.JpegPreview(); }
#endif

// --- LibRaw's process.

// What LibRaw's process sends back, in the order it was put: values as
// their bytes in memory (the same program reads them), blocks of bytes
// after their length. A block that is too large to copy is sent from where
// it lies (Tail).
class Answer {
 public:
  template <class T>
  void Put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof value);
  }
  void PutBytes(std::span<const uint8_t> bytes) {
    Put(uint64_t{bytes.size()});
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void PutFailure(const Failure& failure) {
    Put(uint8_t{1});
    Put(int32_t{failure.error});
    PutBytes({reinterpret_cast<const uint8_t*>(failure.reason.data()), failure.reason.size()});
  }
  void PutSuccess() { Put(uint8_t{0}); }
  // Another answer's values, as they were put.
  void PutAnswer(const Answer& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
  }
  // The last block, sent as it lies: its memory must last until the answer
  // is sent.
  void PutTail(std::span<const uint8_t> bytes) {
    Put(uint64_t{bytes.size()});
    tail_ = bytes;
  }

  std::span<const uint8_t> Head() const { return bytes_; }
  std::span<const uint8_t> Tail() const { return tail_; }

 private:
  std::vector<uint8_t> bytes_;
  std::span<const uint8_t> tail_;
};

// The answer as the program reads it. An answer that ends early or holds
// other values than asked for is LibRaw's process failing: a fault of this
// program's own, since the answer arrived whole.
class Reply {
 public:
  explicit Reply(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  template <class T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, Take(sizeof value).data(), sizeof value);
    return value;
  }
  std::span<const uint8_t> GetBytes() {
    const auto size = Get<uint64_t>();
    return Take(size);
  }
  // nullopt where the part that follows was read, its failure otherwise.
  std::optional<Failure> GetFailure() {
    if (Get<uint8_t>() == 0) return std::nullopt;
    Failure failure;
    failure.error = Get<int32_t>();
    const std::span<const uint8_t> reason = GetBytes();
    failure.reason.assign(reason.begin(), reason.end());
    return failure;
  }

 private:
  std::span<const uint8_t> Take(uint64_t size) {
    if (size > bytes_.size() - at_) Fail("LibRaw's process sent a damaged answer");
    const std::span<const uint8_t> part(bytes_.data() + at_, static_cast<size_t>(size));
    at_ += static_cast<size_t>(size);
    return part;
  }

  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

// The mark after a whole answer.
constexpr uint32_t kAnswerEnd = 0x52415721;
// How LibRaw's process ends where it could not send its answer, or where a
// sanitizer reported a fault in it.
constexpr int kUnsent = 70;
constexpr int kSanitizerReport = 71;

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote, size -= static_cast<size_t>(wrote);
  }
  return true;
}

// Whether the process, of one thread, waits on a lock: one that another
// thread of this program held as it forked (the C library's lock of the
// time zone, a sanitizer's allocator, which unlike the C library's is not
// made ready for a fork), which nothing in the process will ever release.
bool WaitsForever(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/wchan", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char name[64] = {};
  const ssize_t got = read(fd, name, sizeof name - 1);
  close(fd);
  return got > 0 && std::strstr(name, "futex") != nullptr;
}

[[noreturn]] void SanitizerReported() { _exit(kSanitizerReport); }

// LibRaw's process as it starts: a copy of the program's memory with the
// one thread that forked it. A fault kills it by its signal, which the
// program reports (not a handler of the program's, nor the fuzzer's, which
// would take it for a fault of their own process); a sanitizer's report
// ends it too. Its messages go nowhere but in a build with sanitizers,
// where a report of a fault in this program's code must show. Nothing here
// takes a lock that another of the program's threads may have held at the
// fork.
void PrepareLibrawProcess() {
  struct sigaction fault {};
  fault.sa_handler = SIG_DFL;
  sigemptyset(&fault.sa_mask);
  sigset_t faults;
  sigemptyset(&faults);
  for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    sigaction(signal, &fault, nullptr);
    sigaddset(&faults, signal);
  }
  pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);  // a write to a program that is gone fails
  if (__sanitizer_set_death_callback != nullptr) {
    __sanitizer_set_death_callback(SanitizerReported);
  }
  if (!PIXLETTE_SANITIZED) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDERR_FILENO), close(null);
  }
  omp_set_num_threads(1);
}

// What ends LibRaw's process that did not send a whole answer, in words.
std::string Stopped(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = sigabbrev_np(signal);
    return "LibRaw stopped on this file (signal " + std::to_string(signal) +
           (name != nullptr ? std::string(", SIG") + name : std::string()) + ")";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSanitizerReport) {
    return "LibRaw stopped on this file (a sanitizer reported a fault)";
  }
  if (WIFEXITED(status)) {
    return "LibRaw stopped on this file (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  return "LibRaw stopped on this file";
}

// LibRaw's process until it is reaped: killed where the program stops
// waiting for it.
class LibrawProcess {
 public:
  LibrawProcess(pid_t pid, int pipe) : pid_(pid), pipe_(pipe) {}
  LibrawProcess(const LibrawProcess&) = delete;
  LibrawProcess& operator=(const LibrawProcess&) = delete;
  ~LibrawProcess() {
    close(pipe_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  int Pipe() const { return pipe_; }

  // The bytes asked for; false where the pipe ends (or fails) first, or
  // where the process is stuck (Stuck()).
  bool Read(uint8_t* bytes, size_t size) {
    int waiting = 0;  // seconds the process has waited on a lock
    while (size > 0) {
      pollfd ready{pipe_, POLLIN, 0};
      const int count = poll(&ready, 1, 1000);
      if (count < 0 && errno == EINTR) continue;
      if (count == 0) {
        waiting = WaitsForever(pid_) ? waiting + 1 : 0;
        if (waiting < 2) continue;
        stuck_ = true;
        return false;
      }
      const ssize_t got = read(pipe_, bytes, size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      bytes += got, size -= static_cast<size_t>(got);
    }
    return true;
  }
  bool Stuck() const { return stuck_; }

  // Its end (waitpid's status); -1 where it cannot be learned.
  int Wait() {
    int status = 0;
    pid_t reaped = 0;
    do {
      reaped = waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    pid_ = 0;
    return reaped < 0 ? -1 : status;
  }

 private:
  pid_t pid_;
  int pipe_;
  bool stuck_ = false;
};

// Runs `work` in LibRaw's process, a child of this one, and answers what
// the work put. The work reads the decoder's source there: a file's
// descriptor and position are shared with this process, whose thread waits
// meanwhile and reads nothing of it (the source reads by a seek and reads
// of its own descriptor, through the disk, taking no lock). A failure
// it raises (Failure) is the answer's, to be read first (GetFailure); a
// process that crashes, or ends without a whole answer, fails the file with
// EPictureError; its answer never takes more than the decoder memory limit.
// nullopt where the process was stuck on a lock it inherited (WaitsForever)
// and was stopped.
template <class Work>
std::optional<Reply> TryLibraw(Work& work) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    Fail("LibRaw's process could not be started (errno " + std::to_string(errno) + ")");
  }
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(ends[0]), close(ends[1]);
    Fail("LibRaw's process could not be started (errno " + std::to_string(error) + ")");
  }
  if (pid == 0) {
    close(ends[0]);
    PrepareLibrawProcess();
    Answer answer;
    try {
      answer.PutSuccess();
      work(answer);
    } catch (const Failure& failure) {
      answer = Answer();
      answer.PutFailure(failure);
    } catch (const std::bad_alloc&) {
      answer = Answer();
      answer.PutFailure({"out of memory", 0});
    } catch (...) {
      _exit(kUnsent);
    }
    const uint64_t size = answer.Head().size() + answer.Tail().size();
    const bool sent = WriteAll(ends[1], reinterpret_cast<const uint8_t*>(&size), sizeof size) &&
                      WriteAll(ends[1], answer.Head().data(), answer.Head().size()) &&
                      WriteAll(ends[1], answer.Tail().data(), answer.Tail().size()) &&
                      WriteAll(ends[1], reinterpret_cast<const uint8_t*>(&kAnswerEnd),
                               sizeof kAnswerEnd);
    _exit(sent ? 0 : kUnsent);  // no destructors, no exit handlers: the program's
  }
  close(ends[1]);
  LibrawProcess process(pid, ends[0]);
  uint64_t size = 0;
  std::vector<uint8_t> bytes;
  uint32_t end = 0;
  bool whole = process.Read(reinterpret_cast<uint8_t*>(&size), sizeof size);
  if (whole && size > DecoderMemoryLimit() + (uint64_t{1} << 20)) {
    Fail("LibRaw's answer is larger than the decoder memory limit");
  }
  if (whole) {
    bytes.resize(static_cast<size_t>(size));
    whole = process.Read(bytes.data(), bytes.size()) &&
            process.Read(reinterpret_cast<uint8_t*>(&end), sizeof end) && end == kAnswerEnd;
  }
  if (process.Stuck()) return std::nullopt;
  // (A status that cannot be learned, where the answer came whole: the
  // process was reaped by another's hand.)
  const int status = process.Wait();
  const bool ended_well = status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (!whole || !ended_well) Fail(Stopped(status));
  return Reply(std::move(bytes));
}

// TryLibraw, again in a new process where one was stuck: the lock another
// thread held at the fork is seldom held at the next.
template <class Work>
Reply RunLibraw(Work&& work) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (std::optional<Reply> reply = TryLibraw(work)) return std::move(*reply);
  }
  Fail("LibRaw's process was stuck on a lock four times");
}

// LibRaw over the file, the file's header read.
struct Session {
  std::unique_ptr<Stream> stream;  // outlives raw, which reads it
  std::unique_ptr<Raw> raw;
};

void CheckRead(const ByteSource& source, const Stream& stream, int code) {
  if (source.ReadError() != 0) throw Failure{"", source.ReadError()};
  if (stream.MetEndlessPattern()) {
    Refuse("its colour filter pattern is one this LibRaw cannot read safely");
  }
  if (code != LIBRAW_SUCCESS) FailWith(code);
}

Session Open(ByteSource& source) {
  Session session;
  session.stream = std::make_unique<Stream>(source);
  session.raw = std::make_unique<Raw>(LIBRAW_OPTIONS_NONE);
  session.raw->set_dataerror_handler(QuietData, nullptr);
#if !PIXLETTE_LIBRAW_0_21
  session.raw->set_memerror_handler(QuietMemory, nullptr);
#endif
  SetLibrawMemoryLimit(*session.raw, DecoderMemoryLimit());
  CheckRead(source, *session.stream, session.raw->open_datastream(session.stream.get()));
  return session;
}

// The camera's preview as LibRaw reads it: a JPEG file, or a bitmap's
// samples (in LibRaw's memory, or in the answer that brought them).
struct Preview {
  int32_t format = 0;  // LIBRAW_THUMBNAIL_JPEG, LIBRAW_THUMBNAIL_BITMAP
  int32_t width = 0, height = 0, colors = 0;
  std::span<const uint8_t> bytes;
};

// The camera's preview, read by LibRaw; nullopt for none, one of another
// kind, or one past the memory limit.
std::optional<Preview> ReadPreview(Raw& raw, const ByteSource& source) {
  // Its kind is known once it is read; its size, and what reading it takes,
  // before.
  const libraw_thumbnail_t& t = raw.imgdata.thumbnail;
  const uint64_t bytes = std::max<uint64_t>(t.tlength, uint64_t{t.twidth} * t.theight * 3);
  const bool read = t.tlength != 0 && bytes <= DecoderMemoryLimit() &&
                    t.tlength <= source.Size() && !PreviewUnsafe(raw) &&
                    raw.unpack_thumb() == LIBRAW_SUCCESS;
  if (!read && source.ReadError() != 0) throw Failure{"", source.ReadError()};
  if (!read || (t.tformat != LIBRAW_THUMBNAIL_JPEG && t.tformat != LIBRAW_THUMBNAIL_BITMAP) ||
      t.thumb == nullptr || t.tlength == 0) {
    return std::nullopt;
  }
  return Preview{t.tformat, t.twidth, t.theight, t.tcolors,
                 {reinterpret_cast<const uint8_t*>(t.thumb), t.tlength}};
}

// What LibRaw read of the photograph, for the EXIF block made of it.
struct Photograph {
  char make[64] = {};
  char model[64] = {};
  char artist[64] = {};
  char lens[128] = {};
  int flip = 0;
  float shutter = 0, aperture = 0, iso_speed = 0, focal_len = 0;
  time_t timestamp = 0;
};

template <size_t N>
void CopyText(char (&to)[N], const char* from, size_t size) {
  const size_t length = strnlen(from, std::min(size, N - 1));
  std::memcpy(to, from, length);
  to[length] = '\0';
}

Photograph PhotographOf(const libraw_data_t& data) {
  Photograph photograph;
  CopyText(photograph.make, data.idata.make, sizeof data.idata.make);
  CopyText(photograph.model, data.idata.model, sizeof data.idata.model);
  CopyText(photograph.artist, data.other.artist, sizeof data.other.artist);
  CopyText(photograph.lens, data.lens.Lens, sizeof data.lens.Lens);
  photograph.flip = data.sizes.flip;
  photograph.shutter = data.other.shutter;
  photograph.aperture = data.other.aperture;
  photograph.iso_speed = data.other.iso_speed;
  photograph.focal_len = data.other.focal_len;
  photograph.timestamp = data.other.timestamp;
  return photograph;
}

// An EXIF block of what LibRaw read of the photograph, for a file whose own
// directories and preview give none: the camera (make and model, LibRaw's
// own, and the lens), the orientation, the date taken, the exposure (time,
// f-number, ISO, focal length) and the artist. Little-endian.
std::string ExifOfWhatLibrawRead(const Photograph& data) {
  auto text = [](uint16_t tag, const char* value) {
    const std::string bytes = std::string(value) + '\0';
    return ExifEntry{tag, 2, static_cast<uint32_t>(bytes.size()), bytes};
  };
  auto number = [](uint16_t tag, uint16_t type, uint32_t value) {
    std::string bytes(type == 3 ? 2 : 4, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return ExifEntry{tag, type, 1, bytes};
  };
  // A RATIONAL of the number, to a millionth (or of 1 / the number's inverse,
  // for an exposure time under a second).
  auto rational = [](uint16_t tag, double value) {
    uint32_t numerator = 0, denominator = 1;
    if (value > 0 && value < 1 && std::abs(1 / value - std::round(1 / value)) < 1e-3) {
      numerator = 1, denominator = static_cast<uint32_t>(std::lround(1 / value));
    } else {
      denominator = 1000000;
      numerator = static_cast<uint32_t>(std::clamp(value, 0.0, 4000.0) * denominator + 0.5);
    }
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; ++i) {
      bytes[i] = static_cast<char>(numerator >> (8 * i));
      bytes[4 + i] = static_cast<char>(denominator >> (8 * i));
    }
    return ExifEntry{tag, 5, 1, bytes};
  };
  ExifTree tree;
  if (data.make[0] != '\0') tree.ifd0.push_back(text(0x010F, data.make));
  if (data.model[0] != '\0') tree.ifd0.push_back(text(0x0110, data.model));
  tree.ifd0.push_back(number(0x0112, 3, static_cast<uint32_t>(OrientationOfFlip(data.flip))));
  if (data.artist[0] != '\0') tree.ifd0.push_back(text(0x013B, data.artist));
  if (data.shutter > 0) tree.exif.push_back(rational(0x829A, data.shutter));
  if (data.aperture > 0) tree.exif.push_back(rational(0x829D, data.aperture));
  if (data.iso_speed > 0) {
    tree.exif.push_back(
        number(0x8827, 3, static_cast<uint32_t>(std::min(data.iso_speed, 65535.0f))));
  }
  if (data.timestamp > 0) {
    std::tm local{};
    char when[20];
    if (localtime_r(&data.timestamp, &local) != nullptr &&
        std::strftime(when, sizeof when, "%Y:%m:%d %H:%M:%S", &local) == 19) {
      tree.exif.push_back(text(0x9003, when));
    }
  }
  if (data.focal_len > 0) tree.exif.push_back(rational(0x920A, data.focal_len));
  if (data.lens[0] != '\0') tree.exif.push_back(text(0xA434, data.lens));
  return tree.ifd0.size() > 1 ? WriteExif(tree) : std::string();
}

// Whether the EXIF block names the camera's maker in its IFD0.
bool NamesTheMaker(const std::string& exif) {
  const std::optional<ExifTree> tree =
      ReadExif(reinterpret_cast<const uint8_t*>(exif.data()), exif.size(), true);
  return tree && FindExifEntry(tree->ifd0, 0x010F) != nullptr;
}

// What LibRaw's process reads of a file as it is opened: the picture's size
// and turn, and then what LibRaw read of the photograph and the camera's
// preview (or why it could not read them).
void PutOpened(ByteSource& source, Answer& answer) {
  {
    Session session = Open(source);
    LibRaw& raw = *session.raw;
    const int flip = raw.imgdata.sizes.flip;
    // The size of the developed picture at full size (a Fujifilm sensor
    // turned by 45 degrees, pixels that are not square), as stored.
    if (raw.adjust_sizes_info_only() != LIBRAW_SUCCESS) Refuse("the picture has no size");
    answer.Put(int32_t{flip});
    answer.Put(int32_t{raw.imgdata.sizes.iwidth});
    answer.Put(int32_t{raw.imgdata.sizes.iheight});
  }
  // A fresh LibRaw, as the size's adjustment leaves it otherwise, kept
  // until the answer is sent: the preview goes from its memory.
  try {
    Session& session = *new Session(Open(source));
    const Photograph photograph = PhotographOf(session.raw->imgdata);
    const std::optional<Preview> preview = ReadPreview(*session.raw, source);
    answer.PutSuccess();
    answer.Put(photograph);
    answer.Put(uint8_t{preview.has_value()});
    if (preview) {
      answer.Put(preview->format);
      answer.Put(preview->width);
      answer.Put(preview->height);
      answer.Put(preview->colors);
      answer.PutTail(preview->bytes);
    }
  } catch (const Failure& failure) {
    answer.PutFailure(failure);
  }
}

// The raw samples developed at half size, or at full size where half would
// be smaller than `at_least` (a small picture), as LibRaw's process puts
// them: the picture's width, height and samples a pixel, then its 16-bit
// samples.
void PutDeveloped(ByteSource& source, ThumbSize at_least, Answer& answer) {
  Session session = Open(source);
  LibRaw& raw = *session.raw;
  const libraw_data_t& data = raw.imgdata;
  const bool half =
      (data.sizes.width >> 1) >= at_least.width && (data.sizes.height >> 1) >= at_least.height;
  const uint64_t limit = DecoderMemoryLimit();
  if (DevelopBytes(data, half) > limit) {
    Refuse("the raw picture of " + std::to_string(data.sizes.raw_width) + " x " +
           std::to_string(data.sizes.raw_height) +
           " pixels needs more memory than the decoder memory limit of " + std::to_string(limit) +
           " bytes");
  }
  libraw_output_params_t& params = raw.imgdata.params;
  params.half_size = half ? 1 : 0;
  params.use_camera_wb = 1;
  params.use_camera_matrix = 1;
  params.output_color = 1;  // sRGB
  params.output_bps = 16;
  params.gamm[0] = 1 / 2.4;  // sRGB's curve
  params.gamm[1] = 12.92;
  params.user_flip = 0;  // as stored: the turn is Orientation()'s
  params.user_qual = 0;  // a full develop (of a small picture) interpolates linearly
  CheckRead(source, *session.stream, raw.unpack());
  CheckRead(source, *session.stream, raw.dcraw_process());
  int code = LIBRAW_SUCCESS;
  // Kept until the answer is sent, when the process ends.
  libraw_processed_image_t* image = raw.dcraw_make_mem_image(&code);
  CheckRead(source, *session.stream, code);
  if (image == nullptr || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 16 ||
      (image->colors != 3 && image->colors != 1) || image->width == 0 || image->height == 0 ||
      image->data_size < size_t{image->width} * image->height * image->colors * 2) {
    Refuse("the developed picture has another sample layout than asked for");
  }
  answer.Put(int32_t{image->width});
  answer.Put(int32_t{image->height});
  answer.Put(int32_t{image->colors});
  answer.PutTail({image->data, size_t{image->width} * image->height * image->colors * 2});
}

class RawDecoder final : public PictureDecoder {
 public:
  explicit RawDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
    opened_ = RunLibraw([&](Answer& answer) { PutOpened(*source_, answer); });
    Reply& reply = *opened_;
    if (const std::optional<Failure> failure = reply.GetFailure()) Raise(*failure);
    const auto flip = reply.Get<int32_t>();
    orientation_ = OrientationOfFlip(flip);
    size_.width = reply.Get<int32_t>();
    size_.height = reply.Get<int32_t>();
    if ((flip & 4) != 0) std::swap(size_.width, size_.height);
    if (size_.width <= 0 || size_.height <= 0) Fail("the picture has no size");
    preview_failure_ = reply.GetFailure();
    if (!preview_failure_) {
      photograph_ = reply.Get<Photograph>();
      if (reply.Get<uint8_t>() != 0) {
        Preview& preview = preview_.emplace();
        preview.format = reply.Get<int32_t>();
        preview.width = reply.Get<int32_t>();
        preview.height = reply.Get<int32_t>();
        preview.colors = reply.Get<int32_t>();
        preview.bytes = reply.GetBytes();
      }
    }
  }

  ThumbSize Size() const override { return size_; }
  int Orientation() const override { return orientation_; }

  void Decode(ThumbSize at_least, FrameSink& sink) override {
    if (preview_failure_) Raise(*preview_failure_);
    if (preview_ && DecodePreview(*preview_, at_least, sink)) return;
    Develop(at_least, sink);
  }

  // A TIFF-structured file's own EXIF (IFD0's description of the
  // photograph, the Exif and GPS directories), XMP and IPTC; where those do
  // not name the camera (Panasonic's RW2 keeps it in its preview, CR3, RAF
  // and others are not TIFF files), the EXIF of the camera's JPEG preview;
  // where that does not either, an EXIF block of what LibRaw read.
  MetadataBlocks Metadata() const override {
    MetadataBlocks blocks = IsTiffStructured(*source_) ? TiffMetadata(*source_) : MetadataBlocks{};
    if (NamesTheMaker(blocks.exif)) return blocks;
    if (preview_failure_) {
      // A file whose preview cannot be read fails the picture's own decode,
      // not this; a read that failed is the file's error here too.
      if (preview_failure_->error != 0) RaiseInOutError(preview_failure_->error);
      return blocks;
    }
    if (preview_ && preview_->format == LIBRAW_THUMBNAIL_JPEG) {
      const std::string exif = ReadJpegMetadata(preview_->bytes).exif;
      if (NamesTheMaker(exif)) {
        blocks.exif = exif;
        return blocks;
      }
    }
    // Neither the file's directories nor its preview: what LibRaw read.
    if (std::string own = ExifOfWhatLibrawRead(photograph_); !own.empty()) {
      blocks.exif = std::move(own);
    }
    return blocks;
  }

 private:
  // Whether a preview of `size` serves a drawing of at least `at_least`:
  // as large as that, the whole picture, and no larger than the picture
  // (the drawing takes its part of the picture by the picture's size; a
  // preview larger than the raw picture that LibRaw describes is not read).
  bool Serves(ThumbSize size, ThumbSize at_least) const {
    return size.width >= at_least.width && size.height >= at_least.height &&
           size.width <= size_.width && size.height <= size_.height && SameAspect(size, size_);
  }

  // Decodes the preview when it serves the drawing (Serves); false (nothing
  // handed on) otherwise.
  bool DecodePreview(const Preview& preview, ThumbSize at_least, FrameSink& sink) {
    if (preview.format == LIBRAW_THUMBNAIL_BITMAP) {
      const ThumbSize size{preview.width, preview.height};
      if (!Serves(size, at_least) || preview.colors != 3 || size.width <= 0 || size.height <= 0 ||
          preview.bytes.size() < size_t(size.width) * size_t(size.height) * 3) {
        return false;
      }
      DecodedFrame frame;
      frame.width = size.width;
      frame.height = size.height;
      const auto [first, end] = sink.Start(frame);
      (void)first;
      for (int32_t y = 0; y < std::min(end, size.height); ++y) {
        sink.Row(preview.bytes.data() + static_cast<size_t>(y) * size.width * 3);
      }
      return true;
    }
    // The JPEG decoder's own, which reduces it in the DCT domain to no less
    // than asked for; its EXIF orientation, if any, is not applied: the
    // raw picture's is Orientation().
    std::unique_ptr<PictureDecoder> jpeg;
    try {
      jpeg = kJpegInput.open(preview.bytes);
    } catch (const Exception&) {
      return false;  // a preview that cannot be read does not fail the picture
    }
    if (!Serves(jpeg->Size(), at_least)) return false;
    try {
      jpeg->Decode(at_least, sink);
    } catch (const EJPEG& error) {
      Fail("the camera's preview: " + error.Message());
    }
    return true;
  }

  // The raw samples developed in LibRaw's process (PutDeveloped).
  void Develop(ThumbSize at_least, FrameSink& sink) {
    Reply reply =
        RunLibraw([&](Answer& answer) { PutDeveloped(*source_, at_least, answer); });
    if (const std::optional<Failure> failure = reply.GetFailure()) Raise(*failure);
    const auto width = reply.Get<int32_t>();
    const auto height = reply.Get<int32_t>();
    const auto colors = reply.Get<int32_t>();
    const std::span<const uint8_t> samples = reply.GetBytes();
    if (width <= 0 || height <= 0 || (colors != 1 && colors != 3) ||
        samples.size() != size_t(width) * size_t(height) * size_t(colors) * 2) {
      Fail("LibRaw's process sent a damaged answer");
    }
    DecodedFrame frame;
    frame.width = std::min<int32_t>(width, size_.width);
    frame.height = std::min<int32_t>(height, size_.height);
    frame.channels = colors;
    frame.bits = 16;
    const auto [first, end] = sink.Start(frame);
    (void)first;
    const size_t stride = size_t(width) * size_t(colors) * 2;
    std::vector<uint16_t> row(static_cast<size_t>(frame.width) * frame.channels);
    for (int32_t y = 0; y < std::min(end, frame.height); ++y) {
      std::memcpy(row.data(), samples.data() + static_cast<size_t>(y) * stride, row.size() * 2);
      sink.Row(row.data());
    }
  }

  std::unique_ptr<ByteSource> source_;
  ThumbSize size_;
  int orientation_ = 1;
  Photograph photograph_;
  std::optional<Reply> opened_;  // what LibRaw's process read as the file was opened
  std::optional<Preview> preview_;  // in opened_
  std::optional<Failure> preview_failure_;  // why the preview could not be read
};

std::unique_ptr<PictureDecoder> OpenRaw(std::span<const uint8_t> data) {
  return std::make_unique<RawDecoder>(MemorySource(data));
}

std::unique_ptr<PictureDecoder> OpenRawFile(int fd, DiskInterface& disk) {
  return std::make_unique<RawDecoder>(FileSource(fd, disk));
}

// RAW files of their own signatures, and TIFF-based ones whose directories
// lie in the file's first bytes; others TIFF-based are told by
// RecogniseRawFile, from the open file.
bool RecogniseRaw(std::span<const uint8_t> head) {
  return IsOwnRawSignature(head) || (IsTiffSignature(head) && IsTiffBasedRaw(*MemorySource(head)));
}

}  // namespace

bool RecogniseRawFile(std::span<const uint8_t> head, int fd, DiskInterface& disk) {
  return IsTiffSignature(head) && IsTiffBasedRaw(*FileSource(fd, disk));
}

extern const InputFormat kRawInput = {
    "RAW",
    "*.DNG;*.CR2;*.CR3;*.CRW;*.NEF;*.NRW;*.ARW;*.SR2;*.SRF;*.RAF;*.ORF;*.RW2;*.RWL;*.PEF;*.SRW;"
    "*.3FR;*.FFF;*.IIQ;*.X3F;*.ERF;*.MEF;*.MOS;*.MRW;*.KDC;*.DCR",
    RecogniseRaw,
    OpenRaw,
    OpenRawFile,
    false};

}  // namespace pixlette
