#pragma once
// Writes patch archives for tests and benchmarks with libarchive's 7-Zip writer (LZMA2).
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nettest {

// Members in order: (name, bytes).
using PatchMembers = std::vector<std::pair<std::string, std::string>>;

inline std::string VersionBytes(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    return s;
}

// `compression`: one of libarchive's 7-Zip writer methods (store, deflate, bzip2, lzma1, lzma2, ppmd).
// The archive grows as libarchive writes it: a buffer made big enough beforehand costs more to clear
// than the archive does to write.
inline std::string Write7z(const PatchMembers& members, const char* compression = "lzma2") {
    std::string out;
    const auto append = [](archive*, void* self, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(self)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
    };
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    archive_write_set_format_option(a, "7zip", "compression", compression);
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, append, nullptr);
    for (const auto& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.first.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.second.size()));
        archive_write_header(a, e);
        archive_write_data(a, m.second.data(), m.second.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// A patch to `version` that adds one file of `bytes` zero bytes as `path` ('\\' separated): a big
// unpack from a small archive, written piece by piece (a gigabyte takes a few seconds). The file
// comes before the lists when `fileFirst` (the reader then passes over it to reach them), after
// them otherwise.
inline std::string MakePatchWithLargeFile(int32_t version, const std::string& path, uint64_t bytes,
                                          bool fileFirst = false) {
    std::string out;
    const auto append = [](archive*, void* self, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(self)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
    };
    std::string member = "add/" + path;
    for (char& c : member)
        if (c == '\\')
            c = '/';
    const std::string addList = "FileNum = 1\r\n" + path + "\r\n";
    const std::string emptyList = "FileNum = 0\r\n";
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    archive_write_set_format_option(a, "7zip", "compression", "lzma2");
    archive_write_set_format_option(a, "7zip", "compression-level", "1");
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, append, nullptr);
    const auto add = [a](const std::string& name, uint64_t size, const std::string* content) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(size));
        archive_write_header(a, e);
        if (content) {
            archive_write_data(a, content->data(), content->size());
        } else {
            const std::string zeros(1 << 20, '\0');
            for (uint64_t left = size; left > 0;) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
                archive_write_data(a, zeros.data(), n);
                left -= n;
            }
        }
        archive_entry_free(e);
    };
    const std::string version4 = VersionBytes(version);
    if (fileFirst)
        add(member, bytes, nullptr);
    add("versionid.dat", 4, &version4);
    add("add.txt", addList.size(), &addList);
    add("modify.txt", emptyList.size(), &emptyList);
    add("remove.txt", emptyList.size(), &emptyList);
    if (!fileFirst)
        add(member, bytes, nullptr);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

inline std::string FileList(const std::vector<std::string>& lines, int count = -1) {
    std::string s = "FileNum = " + std::to_string(count < 0 ? static_cast<int>(lines.size()) : count) + "\r\n";
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

// A patch to `version`: adds and modifies (path, bytes) and removes paths. Member names use '/'.
inline std::string MakePatch(int32_t version, const std::vector<std::pair<std::string, std::string>>& adds,
                             const std::vector<std::pair<std::string, std::string>>& modifies,
                             const std::vector<std::string>& removes) {
    auto slash = [](std::string s) {
        for (char& c : s)
            if (c == '\\')
                c = '/';
        return s;
    };
    PatchMembers m;
    m.push_back({"versionid.dat", VersionBytes(version)});
    std::vector<std::string> a, mo;
    for (const auto& f : adds) {
        a.push_back(f.first + "|" + std::to_string(f.second.size()));
        m.push_back({"add/" + slash(f.first), f.second});
    }
    for (const auto& f : modifies) {
        mo.push_back(f.first);
        m.push_back({"modify/" + slash(f.first), f.second});
    }
    m.push_back({"add.txt", FileList(a)});
    m.push_back({"modify.txt", FileList(mo)});
    m.push_back({"remove.txt", FileList(removes)});
    return Write7z(m);
}

}  // namespace nettest
