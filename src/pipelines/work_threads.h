#pragma once

// How many threads the libraries (libvips, FFmpeg) may use for the work of the calling thread.
// The runner converts several files at once; each library left to its default would start a pool
// as large as the machine in every one of them, and the run would fight itself for the processors.
// The share is set per thread, around one job's work, and read where the pipelines start a library.
namespace Tamble::WorkThreads {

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
