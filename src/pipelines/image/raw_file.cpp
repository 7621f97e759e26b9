// Built without type information: the class's own would name LibRaw's, which lives in the library
// itself, and the program's parts load LibRaw only when they first call it.
#include "pipelines/image/raw_file.h"

#include "platform/file_name.h"

#include <cstdio>

namespace Tamble::ImagePipeline::Detail {

RawFile::RawFile(const QString &path) : LibRaw_file_datastream(FileName::encode(path).constData()) {}

RawFile::~RawFile() = default;

int RawFile::read(void *data, size_t size, size_t count)
{
    if (size > 0 && count > 0 && tell() >= this->size())
        ++m_readsPastEnd;
    return LibRaw_file_datastream::read(data, size, count);
}

int RawFile::get_char()
{
    const int c = LibRaw_file_datastream::get_char();
    if (c == EOF)
        ++m_readsPastEnd;
    return c;
}

} // namespace Tamble::ImagePipeline::Detail
