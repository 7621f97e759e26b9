/*
 * Finds the GNU build ID of a 64-bit ELF file by walking its program headers to the note segments
 * and then the notes inside them. A file that cannot be opened, is too short or is of another
 * format gives an empty result.
 */
#include "support/elf_build_id.h"

#include <QFile>
#include <QUuid>

#include <elf.h>

#include <cstring>

namespace Tamble::Testing {

QByteArray fileBuildId(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    Elf64_Ehdr header;
    if (size_t(bytes.size()) < sizeof header)
        return {};
    // Copied out rather than cast, since a structure inside the byte array need not be aligned.
    std::memcpy(&header, bytes.constData(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        const size_t at = header.e_phoff + size_t(i) * sizeof segment;
        if (at + sizeof segment > size_t(bytes.size()))
            return {};
        std::memcpy(&segment, bytes.constData() + at, sizeof segment);
        if (segment.p_type != PT_NOTE || segment.p_offset + segment.p_filesz > size_t(bytes.size()))
            continue;
        const size_t align = segment.p_align == 8 ? 8 : 4;
        // Rounds up to the alignment, as names and descriptors are padded: with 4, a length of 5
        // takes 8 bytes.
        const auto up = [align](size_t n) { return (n + align - 1) & ~(align - 1); };
        size_t offset = 0;
        while (offset + sizeof(Elf64_Nhdr) <= segment.p_filesz) {
            Elf64_Nhdr note;
            std::memcpy(&note, bytes.constData() + segment.p_offset + offset, sizeof note);
            const size_t name = offset + sizeof note;
            const size_t desc = name + up(note.n_namesz);
            // Note types are numbered per owner, so the name must match too; its length of 4
            // includes the closing zero.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4
                && std::memcmp(bytes.constData() + segment.p_offset + name, "GNU", 4) == 0)
                return bytes.mid(qsizetype(segment.p_offset + desc), qsizetype(note.n_descsz));
            offset = desc + up(note.n_descsz);
        }
    }
    return {};
}

QString uuidText(const QByteArray &sixteenBytes)
{
    return QUuid::fromRfc4122(sixteenBytes).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace Tamble::Testing
