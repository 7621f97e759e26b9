#pragma once

// How many threads the libraries (libvips, FFmpeg) may use for the work of the calling thread.
// The runner converts several files at once; each library left to its default would start a pool
// as large as the machine in every one of them, and the run would fight itself for the processors.
// The share is set per thread, around one job's work, and read where the pipelines start a library.
namespace Tamble::WorkThreads {

// The most threads one picture's work gets, whatever the share: a picture decodes front to back,
// one strip after the other, and beyond a second thread (the resize beside the decode) the workers
// only wait. libvips sizes the buffers of every computation for its process-wide thread count, not
// for the pool the image asks for, so the image library starts with this count as that.
constexpr int kThreadsThatHelpAPicture = 2;

// The share of the calling thread; 0 when none was set (the library's own default).
int current();

// Sets the calling thread's share for its lifetime and puts back the previous one after.
class Scope
{
public:
    explicit Scope(int threads);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    int m_previous;
};

} // namespace Tamble::WorkThreads
