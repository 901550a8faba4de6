// The open parameters and the per-camera configuration object.
//
// Every opened camera gets one `Implcfg`, built from the model's display
// name and the parameter string that follows the camera id ("key=value"
// tokens separated by ";").  It keeps the flags parsed from that string and,
// when the parameters name a storage source (camera EEPROM, INI or JSON
// file), a tree of stored settings: string keys, decimal text values.
//
// The tree is read and written from several threads (settings calls on the
// caller's thread, one-push balance results on library threads, the grab
// thread), so every get, put and dump takes the object's mutex.  Values are
// always decimal numbers, 8-bit ones included: the tree's default translator
// would store an 8-bit value as a character.
#ifndef ZECAM_API_IMPLCFG_H
#define ZECAM_API_IMPLCFG_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/clamp.h"
#include "api/hresult.h"
#include "api/regular_file.h"
#include "api/thread_annotations.h"

namespace zecam {

// The camera's EEPROM user area as the camera instance's write_EEPROM and
// read_EEPROM reach it: each answers the bytes it moved or a negative
// HRESULT.
using EepromWriter = std::function<HRESULT(uint32_t address, const uint8_t* data, uint32_t length)>;
using EepromReader = std::function<HRESULT(uint32_t address, uint8_t* data, uint32_t length)>;

class Implcfg {
 public:
  // Never fails: bad tokens are skipped, a settings file that cannot be
  // read or is refused leaves an empty tree.  Only a regular file of at
  // most 1 MiB is read (never a device or FIFO), and JSON nested deeper
  // than 64 levels is refused before it is parsed.  `model_name` is not
  // copied and must outlive the object.
  Implcfg(const char* model_name, const char* params);
  ~Implcfg();
  Implcfg(const Implcfg&) = delete;
  Implcfg& operator=(const Implcfg&) = delete;

  // --- Getters ---------------------------------------------------------------
  // The value when present and parsable as T (int16_t, int32_t, uint8_t,
  // uint16_t or uint32_t), for readers with rules of their own.
  template <typename T>
  std::optional<T> Find(const char* key) const;
  // The default when there is no tree, the key is absent or its text is not
  // one decimal number of T; a present value is clamped (minimum tested
  // first).
  template <typename T>
  T Get(const char* key, T def, T min, T max) const {
    const std::optional<T> v = Find<T>(key);
    return v ? Clamp(*v, min, max) : def;
  }
  // Present: the value unclamped.
  int32_t GetIntOr(const char* key, int32_t def) const;
  // The stored text of a key; none without a tree or when absent.
  std::optional<std::string> FindText(const char* key) const;

  // --- Putters: nothing without a tree; otherwise create or replace. -------
  void PutInt(const char* key, int32_t value);
  void PutU32(const char* key, uint32_t value);
  void PutU16(const char* key, uint16_t value);
  void PutU8(const char* key, uint8_t value);
  // "x" followed by two lower-case hex digits per byte.
  void PutHex(const char* key, const uint8_t* data, size_t size);
  static std::string HexText(const uint8_t* data, size_t size);
  // Puts every (key, text) pair, all of them or none: false, and the tree
  // unchanged, when the tree would then no longer fit its source (the
  // camera-stored block at its address, or a settings file the next open
  // reads) and every later write-back would fail.  True without a tree,
  // where nothing is kept.
  bool PutTextsWithinSource(const std::vector<std::pair<std::string, std::string>>& entries);
  // `value` under "Precise" + ("A" when `engine16`, else "B") + index.
  void PutPrecise(uint32_t value, uint32_t res_index, int engine16);
  // "LevelRangeLow" and "LevelRangeHigh": channel c's low 8 bits at bits
  // 8c to 8c + 7 of each word.
  void PutLevelRange(const uint16_t low[4], const uint16_t high[4]);

  // --- Writing back to the source ------------------------------------------
  // Files are replaced whole: a crash or a failure leaves the old file or
  // the new, never a mix, and the old file's permission bits are kept.

  // Writes the tree to its source on request: the EEPROM block (as
  // dump_to_eeprom) or the INI/JSON file.  E_INVALIDARG without a tree,
  // without a usable source, when the source is there but not a regular
  // file at the moment of writing, or when the file cannot be written.  A
  // source file that was refused or failed to parse at open is renamed to
  // "<path>.broken" by the write that replaces it, earlier copies moving on
  // to ".broken.1" and up (kKeptCopies in all).
  HRESULT dump(const EepromWriter& write_eeprom);
  // The write-back at the stop of a stream: as dump, except that an EEPROM
  // block is written only when it changes what the camera holds, and never
  // over a block that is kept (one that could not be read, or whose text
  // did not parse); S_FALSE when nothing was written.
  HRESULT DumpAtStop(const EepromWriter& write_eeprom);
  // The tree as a block at the source address, replacing whatever is
  // there.  E_FAIL (logged, nothing sent) when the tree cannot be written
  // as INI text, the text is empty, or the block would be refused by the
  // reader or not fit the EEPROM from that address; S_OK once every byte
  // went out, else the writer's failure (E_FAIL for a short write).
  HRESULT dump_to_eeprom(const EepromWriter& write_eeprom);
  // Writes the tree to `path`, as JSON when the name ends in ".json" (any
  // case), else as INI.  E_NOTIMPL without a tree, E_FAIL when it cannot be
  // written.
  HRESULT WriteFile(const char* path);

  // --- Reading the camera-stored block --------------------------------------
  // Reads the block at the source address (kind 'e') into the tree.  Each
  // refusal is logged with the tag "init" and leaves the tree as it was; a
  // block that could not be read, or whose text does not parse (the tree is
  // then emptied), is kept from the write-back at stop.  True when the
  // block's settings were taken.
  bool LoadEepromBlock(const EepromReader& read_eeprom);
  // Replaces the tree's content with INI text (the block's).  A syntax
  // error logs with `tag`, empties the tree and answers false.
  bool LoadIniText(const std::string& text, const char* tag);

  bool HasTree() const { return has_tree_; }
  // The source address as a decimal number (0 when the path is empty).
  uint32_t SourceAddress() const;

  // --- Fields ----------------------------------------------------------------
  const char* const model_name;
  std::string source_path;
  char source_kind = 0;  // 'e' camera block, 'i' INI file, 'j' JSON file, 0 none
  uint8_t wb_temptint = 1;
  uint8_t ae_default = 1;
  // Written by the RAW option and put_CfgFlag while threads may read them.
  std::atomic<uint8_t> raw_mode{0};
  std::atomic<uint8_t> still_capture_flag{1};
  uint8_t update_fw = 0;
  uint8_t god_mode = 0;
  int32_t cpu_latency = 0;
  uint8_t zero_copy = 1;

 private:
  struct Tree;

  void Parse(const char* params);
  void LoadSource();
  void PutText(const char* key, const std::string& text);
  // The tree as INI or JSON text; none, with the reason, when the tree
  // cannot be written so.
  std::optional<std::string> TreeText(bool json, std::string* why) const ZECAM_REQUIRES(mutex_);
  HRESULT WriteTree(const std::string& path, bool json, const char* tag, Replaced replaced);
  HRESULT Dump(const EepromWriter& write_eeprom, bool at_stop);
  HRESULT WriteBlock(const EepromWriter& write_eeprom, bool at_stop);

  mutable Mutex mutex_;
  // Held by a write-back to the settings file from the look at
  // `source_broken_` to the end of the write; taken before `mutex_`.
  Mutex write_mutex_;
  bool has_tree_ = false;  // fixed after construction
  std::unique_ptr<Tree> tree_ ZECAM_PT_GUARDED_BY(mutex_);
  // The source file existed but was refused or did not parse; the first
  // write-back keeps it by renaming it aside (see ReplaceRegularFile).
  bool source_broken_ ZECAM_GUARDED_BY(mutex_) = false;
  // The INI text of the camera's block when it was read or written here.
  std::optional<std::string> block_text_ ZECAM_GUARDED_BY(mutex_);
  // The camera's block could not be read, or its text did not parse: the
  // write-back at stop leaves it, a requested write replaces it.
  bool block_kept_ ZECAM_GUARDED_BY(mutex_) = false;
};

}  // namespace zecam

#endif  // ZECAM_API_IMPLCFG_H
