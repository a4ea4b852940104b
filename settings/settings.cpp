/*
 * Reads and writes the four-byte settings file through FileSystem, one byte per call. The launcher
 * read creates the file if it is missing, then checks byte 3 against checkvalue over bytes 0 to 2
 * and rewrites the defaults on a mismatch. The main window's read takes the bytes unchecked, and
 * the exit write happens only if the file already exists.
 */
#include "settings/settings.h"

namespace qv::settings {

namespace {

// Create-always, one write a byte; results are left to the next read to find out.
void writebytes(FileSystem& fs, const std::string& path, const Bytes& bytes) {
    const FileSystem::Handle file = fs.createalways(path);
    if (file == FileSystem::invalid_handle) return;
    for (const std::uint8_t byte : bytes) fs.write(file, &byte, 1);
    fs.close(file);
}

std::optional<Bytes> readbytes(FileSystem& fs, const std::string& path) {
    fs.setattributes(path, attr::archive);
    const FileSystem::Handle file = fs.openread(path);
    if (file == FileSystem::invalid_handle) return std::nullopt;
    Bytes bytes{};
    bool ok = true;
    // A short read at any position gives nullopt, never a partial array.
    for (std::uint8_t& byte : bytes) {
        if (fs.read(file, &byte, 1) != 1) {
            ok = false;
            break;
        }
    }
    fs.close(file);
    if (!ok) return std::nullopt;
    return bytes;
}

}  // namespace

void applypassmode(std::uint8_t passmode, std::int32_t& passcount, bool& zerowrite) {
    zerowrite = false;
    const int item = passitem(passmode);
    if (item < 0) return;
    passcount = passchoices[item].passcount;
    zerowrite = passchoices[item].zerowrite;
}

std::string definepath(const std::string& folder) { return folder + filename; }

LauncherValues readlaunchersettings(FileSystem& fs, const std::string& path) {
    FindData entry;
    if (!fs.findentry(path, entry)) writebytes(fs, path, defaults);
    const std::optional<Bytes> bytes = readbytes(fs, path);
    // For the defaults, checkvalue(0,1,0) = 1*3 + 2*7 + 1*5 = 22, which byte 3 must equal.
    if (!bytes || checkvalue((*bytes)[0], (*bytes)[1], (*bytes)[2]) != (*bytes)[3]) {
        writebytes(fs, path, defaults);
        return {defaults[1], defaults[2]};
    }
    return {(*bytes)[1], (*bytes)[2]};
}

std::optional<Bytes> readmainsettings(FileSystem& fs, const std::string& path) { return readbytes(fs, path); }

void writesettings(FileSystem& fs, const std::string& path, std::int32_t passcount,
                   bool zerowrite, bool confirm) {
    FindData entry;
    if (!fs.findentry(path, entry)) return;
    // Zero mode wins: byte 6 maps back to menu item 5. Passcount 3 with confirm set writes
    // {0,3,0,36}.
    const auto passmode = static_cast<std::uint8_t>(zerowrite ? 6 : passcount & 0xff);
    const std::uint8_t noconfirm = confirm ? 0 : 1;
    writebytes(fs, path, {0, passmode, noconfirm, static_cast<std::uint8_t>(checkvalue(0, passmode, noconfirm) & 0xff)});
}

}  // namespace qv::settings
