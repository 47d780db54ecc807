// The POSIX primitives on real files, where what they do is the system's:
// modes, owners, extended attributes, renames and folder flags.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "file_system.h"

namespace tarvok {
namespace {

// A fresh folder, removed with all it holds.
class Scratch {
 public:
  // mkdtemp() writes the name it chose over the six X's, so the pattern has to be a string that
  // can be changed. When it fails the path stays empty, which the destructor takes as nothing to
  // remove.
  Scratch() {
    const char* const base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/fs_test.XXXXXX";
    m_path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~Scratch() {
    if (!m_path.empty()) {
      // The quotes keep a TMPDIR with spaces in it one argument for the shell.
      std::system(("rm -rf '" + m_path + "'").c_str());
    }
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// O_EXCL makes a name left over from an earlier round a failure instead of a reused file. The mode
// is set by fchmod() because open() would pass it through the process's umask. The caller closes
// the handle.
NativeHandle create(const std::string& path, mode_t mode) {
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  EXPECT_GE(file, 0) << path;
  EXPECT_EQ(0, fchmod(file, mode)) << path;
  return file;
}

mode_t mode_of(NativeHandle file) {
  struct stat status {};
  fstat(file, &status);
  // The mask drops the file type and keeps set-user-ID, set-group-ID and sticky beside the nine
  // permission bits: 0104755 of a regular file gives 04755.
  return status.st_mode & 07777;
}

// The bits beyond the permissions are the old file's too.
TEST(PosixFileSystem, CopiedModeKeepsEveryBit) {
  FileSystem& files = native_file_system();
  const Scratch scratch;
  ASSERT_FALSE(scratch.path().empty());
  // After a plain mode come set-group-ID (02640), sticky (01604), set-user-ID (04755), and both
  // set-ID bits together (06711).
  for (const mode_t mode : {0640, 02640, 01604, 04755, 06711}) {
    const NativeHandle old_file = create(scratch / "old", mode);
    const NativeHandle new_file = create(scratch / "new", 0600);
    EXPECT_EQ(Status::Done, files.copy_attributes(old_file, new_file));
    EXPECT_EQ(mode, mode_of(new_file)) << std::oct << mode;
    close(old_file);
    close(new_file);
    // Both names must go before the next round, since create() fails on a name that exists.
    unlink((scratch / "old").c_str());
    unlink((scratch / "new").c_str());
  }
}

// An attribute the new file has and the old one lacks goes, as a default
// access control list of the folder would have given it one.
TEST(PosixFileSystem, CopiedAttributesAreTheOldFilesOnly) {
  FileSystem& files = native_file_system();
  const Scratch scratch;
  const NativeHandle old_file = create(scratch / "old", 0640);
  const NativeHandle new_file = create(scratch / "new", 0600);
  // The size 8 leaves out the zero byte that ends the literal, so exactly eight bytes are stored.
  if (fsetxattr(new_file, "user.inherited", "x", 1, 0) != 0 ||
      fsetxattr(old_file, "user.kept", "build-42", 8, 0) != 0) {
    close(old_file);
    close(new_file);
    GTEST_SKIP() << "the file system here has no user attributes";
  }
  EXPECT_EQ(Status::Done, files.copy_attributes(old_file, new_file));
  char value[16] = {};
  EXPECT_LT(fgetxattr(new_file, "user.inherited", value, sizeof value), 0);
  EXPECT_EQ(8, fgetxattr(new_file, "user.kept", value, sizeof value));
  // The buffer began as sixteen zero bytes, so the eight bytes read are followed by a zero and can
  // be taken as a C string.
  EXPECT_EQ("build-42", std::string(value));
  close(old_file);
  close(new_file);
}

TEST(PosixFileSystem, RenameWithoutReplacingFindsTheNameTaken) {
  FileSystem& files = native_file_system();
  const Scratch scratch;
  close(create(scratch / "temporary", 0600));
  close(create(scratch / "taken", 0600));
  Folder folder;
  std::string leaf;
  ASSERT_EQ(Status::Done, files.open_parent(scratch / "taken", folder, leaf));
  // The refused rename has to leave "temporary" where it was, or the next one would have nothing
  // to move.
  EXPECT_EQ(Status::Exists,
            files.rename_at(folder, "temporary", NO_HANDLE, folder, "taken", Replace::No));
  EXPECT_EQ(Status::Done,
            files.rename_at(folder, "temporary", NO_HANDLE, folder, "free", Replace::No));
  FileIdentity identity;
  // The old name must be gone and the new one there: a rename that left both, as a hard link
  // would, fails here.
  EXPECT_EQ(Status::Missing, files.identify_at(folder, "temporary", identity));
  EXPECT_EQ(Status::Done, files.identify_at(folder, "free", identity));
  files.close(folder.handle);
}

TEST(PosixFileSystem, KindsOfFiles) {
  FileSystem& files = native_file_system();
  const Scratch scratch;
  ASSERT_EQ(0, mkfifo((scratch / "fifo").c_str(), 0600));
  close(create(scratch / "file", 0600));
  const struct {
    std::string name;
    FileKind kind;
  } cases[] = {{scratch / "file", FileKind::Regular},
               {scratch / "fifo", FileKind::Other},
               {"/dev/null", FileKind::Device}};
  for (const auto& c : cases) {
    NativeHandle file = NO_HANDLE;
    // Linux opens a FIFO for both reading and writing at once, where opening it for one of them
    // could wait for another process at the other end.
    ASSERT_EQ(Status::Done, files.open(c.name, Access::ReadWrite, file)) << c.name;
    FileIdentity identity;
    EXPECT_EQ(Status::Done, files.identify(file, identity));
    EXPECT_EQ(c.kind, identity.kind) << c.name;
    // A device does not count as the same file even when compared with itself, while a regular
    // file and a FIFO do.
    EXPECT_TRUE(identity.is_same_file(identity) == (c.kind != FileKind::Device)) << c.name;
    files.close(file);
  }
  NativeHandle file = NO_HANDLE;
  // A folder that exists is refused, which is a different answer from a name that does not exist.
  // Neither call is expected to give a handle, so nothing is closed.
  EXPECT_EQ(Status::Refused, files.open(scratch.path(), Access::Read, file));
  EXPECT_EQ(Status::Missing, files.open(scratch / "none", Access::Read, file));
}

// A plain folder lets its names be removed again; an append-only one, which
// only root can make, is tried end to end (output_safety.append_only_folder).
TEST(PosixFileSystem, PlainFolderDoesNotKeepItsNames) {
  FileSystem& files = native_file_system();
  const Scratch scratch;
  Folder folder;
  std::string leaf;
  // "x" is never created: only the folder that would hold it has to exist.
  ASSERT_EQ(Status::Done, files.open_parent(scratch / "x", folder, leaf));
  EXPECT_FALSE(folder.keeps_names);
  EXPECT_EQ("x", leaf);
  files.close(folder.handle);
}

}  // namespace
}  // namespace tarvok
