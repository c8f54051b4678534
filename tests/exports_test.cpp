// The built shared object as a host's loader sees it: soname, NEEDED entries,
// exported names and imports, read straight from its ELF dynamic tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

// What the dynamic linker would learn from the object. The names come straight from the string
// table, without symbol versions, so an import of malloc is plain "malloc" here.
struct DynamicInfo {
  std::string soname;
  std::vector<std::string> needed;
  std::set<std::string> defined;    // global or weak, defined in the object
  std::set<std::string> undefined;  // imports
};

// Walks the section headers rather than the program headers and fills info from the dynamic symbol
// table and the dynamic section. On a file that is not 64-bit ELF it returns false with error set
// and info untouched.
bool read_dynamic(const std::string &path, DynamicInfo *info, std::string *error) {
  const std::string bytes = gorvtest::read_file(path);
  const auto *base = reinterpret_cast<const unsigned char *>(bytes.data());
  // The size test comes first, so the magic and class bytes are read only when a whole header is
  // there.
  if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(base, ELFMAG, SELFMAG) != 0 ||
      base[EI_CLASS] != ELFCLASS64) {
    *error = "not a 64-bit ELF file: " + path;
    return false;
  }
  const auto *eh = reinterpret_cast<const Elf64_Ehdr *>(base);
  const auto *sections = reinterpret_cast<const Elf64_Shdr *>(base + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    const Elf64_Shdr &sh = sections[i];
    // For both section types handled below, sh_link is the index of the string table their name
    // offsets count from. For other types the pointer goes unused.
    const char *strings = reinterpret_cast<const char *>(base + sections[sh.sh_link].sh_offset);
    if (sh.sh_type == SHT_DYNSYM) {
      const auto *syms = reinterpret_cast<const Elf64_Sym *>(base + sh.sh_offset);
      // Entry 0 of an ELF symbol table is the reserved null symbol, so the walk starts at 1.
      for (size_t k = 1; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
        const Elf64_Sym &s = syms[k];
        const int bind = ELF64_ST_BIND(s.st_info);
        if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
        (s.st_shndx == SHN_UNDEF ? info->undefined : info->defined).insert(strings + s.st_name);
      }
    } else if (sh.sh_type == SHT_DYNAMIC) {
      const auto *dyn = reinterpret_cast<const Elf64_Dyn *>(base + sh.sh_offset);
      // DT_NULL ends the table, which can come before the section's size is used up.
      for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Dyn) && dyn[k].d_tag != DT_NULL; ++k) {
        if (dyn[k].d_tag == DT_NEEDED) info->needed.push_back(strings + dyn[k].d_un.d_val);
        if (dyn[k].d_tag == DT_SONAME) info->soname = strings + dyn[k].d_un.d_val;
      }
    }
  }
  return true;
}

class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure here keeps the test body from running, so no test judges an empty info_.
    ASSERT_TRUE(read_dynamic(GORV_LIBRARY_FILE, &info_, &error)) << error;
  }
  DynamicInfo info_;
};

TEST_F(Exports, SonameHasNoVersionSuffix) { EXPECT_EQ(info_.soname, "libgorv.so"); }

TEST_F(Exports, ExactlyTheInterfaceIsExported) {
  const std::set<std::string> interface = {
      "test",     "__dbgprintf_info__", "__gorvprintf_info__", "gorvlog",
      "__gorvsytem", "gorvrecv",        "calculate_CRC",       "create_sessionID"};
  std::set<std::string> exported = info_.defined;
  // Instrumented builds carry the sanitizers' or the coverage runtime's own
  // entry points.
  const auto instrumentation = [](const std::string &name) {
    // rfind with position 0 can match only at the start, which makes it a prefix test:
    // "__asan_init" matches, "my__asan" does not.
    return (GORV_SANITIZED && (name.rfind("__asan", 0) == 0 || name.rfind("__ubsan", 0) == 0)) ||
           (GORV_COVERAGE_BUILD && (name.rfind("__gcov_", 0) == 0 || name == "mangle_path"));
  };
  // erase returns the following iterator, so the loop header must not advance as well.
  for (auto it = exported.begin(); it != exported.end();)
    it = instrumentation(*it) ? exported.erase(it) : std::next(it);
  // Set equality fails on a missing name as well as on an extra one.
  EXPECT_EQ(exported, interface);
}

TEST_F(Exports, NeedsOnlyTheCLibrary) {
  std::vector<std::string> needed = info_.needed;
  if (GORV_SANITIZED) {
    needed.erase(std::remove_if(needed.begin(), needed.end(),
                                [](const std::string &n) {
                                  return n.rfind("libasan.so", 0) == 0 ||
                                         n.rfind("libubsan.so", 0) == 0;
                                }),
                 needed.end());
  }
  // Compared as a list, so a second entry or a repeated one fails too.
  EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});
}

TEST_F(Exports, ImportsNoAllocatorAndNoCxxRuntime) {
  // The coverage runtime linked into an instrumented build allocates.
  if (GORV_COVERAGE_BUILD) GTEST_SKIP() << "instrumented for coverage: libgcov allocates";
  const char *forbidden[] = {"malloc", "calloc", "realloc", "free", "_Znwm", "_Znam",
                             "_ZdlPv", "_ZdaPv", "__cxa_throw", "__cxa_allocate_exception",
                             "__gxx_personality_v0", "_Unwind_Resume", "__cxa_guard_acquire"};
  for (const char *name : forbidden) EXPECT_EQ(info_.undefined.count(name), 0u) << name;
  // Mangled C++ names start with _Z, so this catches those not listed above; unmangled runtime
  // names such as __cxa_throw need the list.
  for (const std::string &name : info_.undefined)
    EXPECT_NE(name.rfind("_Z", 0), 0u) << "C++ symbol imported: " << name;
}

}  // namespace
