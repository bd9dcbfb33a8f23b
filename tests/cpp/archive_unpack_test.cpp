// Unpacking a release archive: what stays inside the folder is written, everything else refused.
#include "updater/archive_unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/update_fixtures.h"

using namespace lexivo::testing;
using lexivo::updater::UnpackLimits;
using lexivo::updater::unpackTarGz;
using Kind = ArchiveEntry::Kind;

namespace {

// Creates the target folder first, so a test can pass a path that does not exist yet. Returns the
// failure text, or nothing on success.
std::optional<std::string> unpack(const std::string& archive, const fs::path& into, UnpackLimits limits = {}) {
  fs::create_directories(into);
  return unpackTarGz(std::span(reinterpret_cast<const unsigned char*>(archive.data()), archive.size()), into, limits);
}

}  // namespace

TEST(ArchiveUnpack, WritesFilesFoldersAndLinksThatStayInside) {
  ScratchFolder scratch("unpack");
  const fs::path out = scratch / "out";
  // The program is stored with mode 04777. The test expects the unpacked file to end up 0755, and
  // expects reads through the unpacked symlink and hard link to reach the files inside the folder.
  const auto archive = makeTarGz({
      {Kind::Folder, "./", "", 0755},
      {Kind::File, "./lexivo", "#!/bin/sh\necho new\n", 04777},
      {Kind::File, "share/doc/README", "hello", 0644},
      {Kind::Symlink, "share/current", "doc"},
      {Kind::Hardlink, "share/lexivo-copy", "lexivo"},
  });
  ASSERT_EQ(unpack(archive, out), std::nullopt);
  EXPECT_EQ(readFile(out / "lexivo"), "#!/bin/sh\necho new\n");
  struct stat info;
  ASSERT_EQ(::stat((out / "lexivo").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u) << "set-id bits and group/other write are dropped";
  EXPECT_EQ(readFile(out / "share/current/README"), "hello");
  EXPECT_EQ(readFile(out / "share/lexivo-copy"), "#!/bin/sh\necho new\n");
}

// Each case unpacks into its own scratch folder and must fail with exactly the given message. The
// path of the last entry labels any mismatch.
TEST(ArchiveUnpack, RefusesPathsAndLinksThatLeaveTheFolder) {
  struct Case {
    std::vector<ArchiveEntry> entries;
    std::string error;
  };
  // In the "self" case, a link to "." is followed by "self/..", which leaves the folder only
  // through the first link. The expected error names self.
  const Case cases[] = {
      {{{Kind::File, "/etc/lexivo-evil", "x"}}, "the update archive holds an unsafe path: /etc/lexivo-evil"},
      {{{Kind::File, "../evil", "x"}}, "the update archive holds an unsafe path: ../evil"},
      {{{Kind::File, "bin/../../evil", "x"}}, "the update archive holds an unsafe path: bin/../../evil"},
      {{{Kind::Symlink, "up", "../outside"}}, "the update archive holds a link that leaves it: up"},
      {{{Kind::Symlink, "root", "/etc/passwd"}}, "the update archive holds a link that leaves it: root"},
      {{{Kind::Symlink, "self", "."}, {Kind::Symlink, "esc", "self/.."}},
       "the update archive holds a link that leaves it: self"},
      {{{Kind::Hardlink, "hard", "../outside"}}, "the update archive holds a link that leaves it: hard"},
      {{{Kind::Fifo, "pipe", ""}}, "the update archive holds a special file: pipe"},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch("unpack");
    const fs::path out = scratch / "out";
    EXPECT_EQ(unpack(makeTarGz(c.entries), out), std::optional<std::string>(c.error)) << c.entries.back().path;
    EXPECT_FALSE(fs::exists(scratch.path().parent_path() / "evil"));
    // A link target of "../outside" taken from the out folder would point at scratch/outside.
    EXPECT_FALSE(fs::exists(scratch / "outside"));
  }
}

// The link "dir" points to "sub" inside the folder and passes on its own. Unpacking must still
// fail, and "f" must not appear under sub through the link.
TEST(ArchiveUnpack, NeverWritesThroughALinkItUnpacked) {
  ScratchFolder scratch("unpack");
  const fs::path out = scratch / "out";
  // A link that passes the check on its own must not carry a later entry elsewhere.
  const auto archive =
      makeTarGz({{Kind::Symlink, "dir", "sub"}, {Kind::Folder, "sub", "", 0755}, {Kind::File, "dir/f", "x"}});
  EXPECT_TRUE(unpack(archive, out).has_value());
  EXPECT_FALSE(fs::exists(out / "sub/f"));
}

TEST(ArchiveUnpack, EnforcesItsLimitsAndRefusesWhatIsNoArchive) {
  ScratchFolder scratch("unpack");
  const std::string big(4096, 'x');
  // The failure messages show the field order. The first field caps the unpacked bytes, so 4096
  // bytes exceed 1000. The second caps the entries, so three files exceed 2.
  EXPECT_EQ(unpack(makeTarGz({{Kind::File, "a", big}}), scratch / "1", {1000, 10}),
            "the update archive unpacks to more than 1000 bytes");
  EXPECT_EQ(unpack(makeTarGz({{Kind::File, "a", "1"}, {Kind::File, "b", "2"}, {Kind::File, "c", "3"}}), scratch / "2",
                   {1000, 2}),
            "the update archive holds more than 2 entries");
  const auto notGzip = unpack("this is no archive", scratch / "3");
  ASSERT_TRUE(notGzip.has_value());
  EXPECT_TRUE(notGzip->starts_with("the update archive could not be read: ")) << *notGzip;
  // Half of a valid gzip stream must fail, but the test does not pin the message.
  auto truncated = makeTarGz({{Kind::File, "a", big}});
  truncated.resize(truncated.size() / 2);
  EXPECT_TRUE(unpack(truncated, scratch / "4").has_value());
}
