#include "core/engine/render/OfflineMixPool.h"

#include <algorithm>
#include <chrono>

#include <sched.h>

#include "core/engine/render/ClickMixer.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tactivo {

namespace {

// Pieces come microseconds apart while a render goes on: a worker waits that
// long awake, so a piece does not pay a wake-up.
constexpr auto awakeWait = std::chrono::microseconds(300);
void relax()
{
#if defined(__SSE__)
    _mm_pause();
#endif
}

// Flush-to-zero and denormals-are-zero change sums: a worker's must be the render thread's.
std::uint32_t floatingPointModes()
{
#if defined(__SSE__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

void adoptFloatingPointModes([[maybe_unused]] std::uint32_t modes)
{
#if defined(__SSE__)
    if (_mm_getcsr() != modes)
        _mm_setcsr(modes);
#endif
}

} // namespace

OfflineMixPool::OfflineMixPool(unsigned threads, std::function<void()> alongside)
    : plans_(makeZeroedArray<MixPlan>(planCapacity)), layers_(std::make_unique<Layer[]>(layerCapacity)),
      alongside_(std::move(alongside)), threads_(std::clamp(threads, 2u, mostThreads))
{
    scratch_ = std::make_unique<Scratch[]>(threads_);
    workers_.reserve(threads_ - 1);
    for (std::size_t thread = 1; thread < threads_; ++thread)
        workers_.emplace_back([this, thread] { work(thread); });
}

OfflineMixPool::~OfflineMixPool()
{
    stopping_.store(true, std::memory_order_release);
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

unsigned OfflineMixPool::threadsForThisMachine()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    unsigned count = std::thread::hardware_concurrency();
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0)
        count = static_cast<unsigned>(CPU_COUNT(&cores));
    return std::clamp(count, 1u, mostThreads);
}

void OfflineMixPool::beginPiece(float* const* buffers, std::uint32_t bufferCount, std::uint32_t offset,
                                std::uint32_t frames, float volume)
{
    // Room for the piece and what goes beside it.
    if (piecesUsed_ + 2 > pieceCapacity)
        finish();
    open_ = {buffers, bufferCount, offset, frames, volume, layersUsed_, 0, true, true};
}

MixPlan& OfflineMixPool::plan()
{
    if (plansUsed_ == planCapacity || layersUsed_ == layerCapacity)
        finish();
    return plans_[plansUsed_];
}

void OfflineMixPool::addLayer(const MixPlan* plan, std::uint32_t layerFrames)
{
    // A plan came from plan(), which made room for its layer.
    if (!plan && layersUsed_ == layerCapacity)
        finish();
    if (plan) {
        ++plansUsed_;
        for (std::size_t s = 0; s < plan->stepCount; ++s)
            openWork_ += plan->steps[s].to - plan->steps[s].from;
    }
    layers_[layersUsed_++] = {plan, layerFrames};
    ++open_.layerCount;
}

void OfflineMixPool::endPiece()
{
    const std::uint64_t work = openWork_;
    openWork_ = 0;
    if (work >= std::uint64_t{handOverWork} * open_.frames) {
        handOver(true);
        return;
    }
    // Its output would cost more to bring back from another core than to mix here.
    open_.last = true;
    mixPiece(open_, scratch_[0].frames.data());
    open_.first = false;
    open_.firstLayer = layersUsed_;
    open_.layerCount = 0;
}

void OfflineMixPool::handOver(bool last)
{
    std::uint32_t count = handedOver_.load(std::memory_order_relaxed);
    // Ahead of the piece, so a free thread starts on it at once.
    if (alongside_ && piecesUsed_ == 0) {
        pieces_[count++ % pieceCapacity] = Piece{.alongside = true};
        ++piecesUsed_;
    }
    Piece& piece = pieces_[count++ % pieceCapacity];
    piece = open_;
    piece.last = last;
    ++piecesUsed_;
    floatingPointModes_.store(floatingPointModes(), std::memory_order_relaxed);
    // Release: the piece, its layers and their plans go with the count (and
    // whatever the render thread wrote before for the work beside them).
    handedOver_.store(count, std::memory_order_release);
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_all();
    open_.first = false;
    open_.firstLayer = layersUsed_;
    open_.layerCount = 0;
    openWork_ = 0;
}

void OfflineMixPool::finish()
{
    // A piece cut short by a full table goes as far as it is planned.
    if (open_.layerCount > 0)
        handOver(false);
    float* scratch = scratch_[0].frames.data();
    std::uint32_t handedOver = 0;
    while (mixOne(scratch, handedOver)) {
    }
    // Acquire: a piece is whole once it is counted.
    while (written_.load(std::memory_order_acquire) != handedOver_.load(std::memory_order_relaxed))
        relax();
    plansUsed_ = 0;
    layersUsed_ = 0;
    piecesUsed_ = 0;
    open_.firstLayer = 0;
}

void OfflineMixPool::mixPiece(const Piece& piece, float* scratch) const
{
    float* out = piece.buffers[0] + piece.offset;
    if (piece.first)
        std::fill(out, out + piece.frames, 0.0f);
    for (std::size_t i = 0; i < piece.layerCount; ++i) {
        const Layer& layer = layers_[piece.firstLayer + i];
        if (layer.plan && layer.frames > 0)
            ClickMixer::execute(*layer.plan, scratch, 0, layer.frames);
        ClickMixer::fold(out, scratch, layer.frames, piece.frames, piece.volume);
    }
    if (!piece.last)
        return;
    for (std::uint32_t b = 1; b < piece.bufferCount; ++b) {
        if (piece.buffers[b])
            std::copy(out, out + piece.frames, piece.buffers[b] + piece.offset);
    }
}

bool OfflineMixPool::mixOne(float* scratch, std::uint32_t& handedOver)
{
    std::uint32_t taken = taken_.load(std::memory_order_relaxed);
    for (;;) {
        // Acquire: what was handed over up to this count is complete.
        handedOver = handedOver_.load(std::memory_order_acquire);
        if (taken == handedOver)
            return false;
        // Taking a piece that is still handed over and not taken: its slot
        // cannot have been reused, which waits until every piece is written.
        if (taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed)) {
            const Piece& piece = pieces_[taken % pieceCapacity];
            if (piece.alongside) {
                alongside_();
            } else {
                adoptFloatingPointModes(floatingPointModes_.load(std::memory_order_relaxed));
                mixPiece(piece, scratch);
            }
            // Release: the piece's frames (or what was done beside) go with the count.
            written_.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
}

void OfflineMixPool::work(std::size_t thread)
{
    float* scratch = scratch_[thread].frames.data();
    for (;;) {
        std::uint32_t seen = 0;
        if (mixOne(scratch, seen))
            continue;
        const auto since = std::chrono::steady_clock::now();
        for (unsigned spins = 0;; ++spins) {
            const std::uint32_t signal = signal_.load(std::memory_order_acquire);
            if (stopping_.load(std::memory_order_acquire))
                return;
            if (handedOver_.load(std::memory_order_relaxed) != seen)
                break;
            if (spins % 64 == 63 && std::chrono::steady_clock::now() - since > awakeWait)
                signal_.wait(signal, std::memory_order_acquire);
            else
                relax();
        }
    }
}

} // namespace tactivo
