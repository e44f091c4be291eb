// The song tool's player (see song_player.h).
#include "song/song_player.h"

#include <chrono>
#include <cstring>

#include "synth/output/pcm.h"

namespace korvo::song {

namespace {

// Row marks pack a frame count above the row: frame << 20 | row, so rows must stay below 1,048,576
// and frames get the remaining 44 bits; frame 6615 at row 3 is stored as 6615 * 1048576 + 3.
constexpr int kRowBits = 20;

// Holds one block of interleaved stereo floats, zero-filled.
std::unique_ptr<float[]> scratchBlock()
{
    return std::unique_ptr<float[]>(new float[2 * kMaxBlockFrames]());
}

}  // namespace

void positionAtRow(Sequencer& sequencer, int row)
{
    // Both buffers are allocated on each call, which is why positioning belongs on the caller's
    // thread and not the render thread; a sequencer already past `row` renders nothing.
    std::unique_ptr<float[]> block = scratchBlock();
    std::unique_ptr<std::int16_t[]> pcm(new std::int16_t[2 * kMaxBlockFrames]);
    // rowCounter() is row + 1 from the moment row `row` starts.
    while (sequencer.rowCounter() < row + 1)
        renderPcmBlock(sequencer, sequencer.maxBlockFrames(), block.get(), pcm.get());
}

// Each mark is atomic so audibleRow() on another thread reads it whole; a zeroed mark reads as row
// 0 at frame 0.
SongPlayer::SongPlayer() : rowMarks_(new std::atomic<std::uint64_t>[kRowMarks])
{
    for (int i = 0; i < kRowMarks; ++i) rowMarks_[i].store(0);
}

SongPlayer::~SongPlayer()
{
    stop();
}

void SongPlayer::prepare(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device,
                         int fromRow, bool loop)
{
    // Positioning happens before the sequencer is taken over, so the first block rendered below is
    // already row `fromRow`.
    positionAtRow(*sequencer, fromRow);
    sequencer_ = std::move(sequencer);
    device_ = std::move(device);
    block_ = scratchBlock();
    pcm_.reset(new std::int16_t[2 * kMaxBlockFrames]());
    fromRow_ = fromRow;
    loop_mode_ = loop;
    writePos_ = 0;
    framesWritten_ = 0;
    ended_ = false;
    device_->silence(loop_);  // the device starts on silence
    rowHead_ = 0;
    // Frame 0 of the output is the start of `fromRow`, marked by hand because positioning consumed
    // that row start.
    rowMarks_[0].store(static_cast<std::uint64_t>(fromRow));
    startedRow_ = fromRow;
    renderPass();  // the first lead is in the buffer before the device starts
}

bool SongPlayer::start(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device,
                       int fromRow, bool loop)
{
    prepare(std::move(sequencer), std::move(device), fromRow, loop);
    // When the device refuses to play no thread is started, so stop() later returns at once.
    if (!device_->play()) return false;
    stopRequested_ = false;
    thread_ = std::thread(&SongPlayer::renderThread, this);
    return true;
}

void SongPlayer::stop()
{
    if (!thread_.joinable()) return;
    stopRequested_ = true;
    thread_.join();
    device_->stop();
}

void SongPlayer::renderThread()
{
    while (!stopRequested_.load()) {
        renderPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

void SongPlayer::renderPass()
{
    const int cursor = device_->playCursor();
    // With a loop of N frames, writePos_ 10 and a cursor at N - 20 give ahead = 30; a gap over
    // half the loop means the cursor has passed the writer.
    int ahead = (writePos_ - cursor + kLoopFrames) % kLoopFrames;
    if (ahead > kLoopFrames / 2) {  // the cursor overtook the writer: start again at it
        ahead = 0;
        writePos_ = cursor;
    }
    // Once the lead is full, want is zero or less and the pass writes nothing.
    int want = kLeadFrames - ahead;
    while (want > 0) {
        int frames;
        int before = -1;
        // After the end, silence is written so the device never replays stale loop contents.
        if (ended_.load()) {
            frames = std::min(want, kMaxBlockFrames);
            std::memset(pcm_.get(), 0, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(frames));
        } else {
            // rowCounter() becomes row + 1 when a row starts, so a change across the block means
            // row counter - 1 began in it.
            before = sequencer_->rowCounter();
            frames = renderPcmBlock(*sequencer_, want, block_.get(), pcm_.get());
        }
        // Through the device: one with a buffer of its own (DirectSound's
        // secondary buffer) never plays the shared loop.
        if (frames > 0) device_->write(loop_, writePos_, pcm_.get(), frames);
        writePos_ = (writePos_ + frames) % kLoopFrames;
        framesWritten_ += frames;
        want -= frames;
        ahead += frames;
        if (before >= 0 && sequencer_->rowCounter() != before)
            rowStarted(sequencer_->rowCounter() - 1);
    }
    // Published for audibleRow() and finished(), which subtract it from framesWritten_.
    ahead_ = ahead;
}

void SongPlayer::rowStarted(int row)
{
    const bool atEnd = row >= sequencer_->songLength();
    if (atEnd && !loop_mode_) {
        endFrame_ = framesWritten_.load();
        ended_ = true;
        return;
    }
    // try_lock keeps the render thread from waiting; if the caller holds the mutex, the swap is
    // skipped, the row passes, and replace() sees it missed and retries.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
        Pending& take = atEnd ? standby_ : next_;
        std::unique_ptr<Sequencer>& retired = retired_[atEnd ? 1 : 0];
        // A pending sequencer is swapped in only at its own row (fromRow_ for the standby) and
        // only while its retired slot is empty, so nothing is freed here.
        if (take.sequencer && take.row == (atEnd ? fromRow_ : row) && !retired) {
            retired = std::move(sequencer_);
            sequencer_ = std::move(take.sequencer);
            row = take.row;
        }
    }
    // The mark is stored before rowHead_ moves to it, so a reader following the head finds it
    // complete.
    const int head = (rowHead_.load() + 1) % kRowMarks;
    rowMarks_[head].store(static_cast<std::uint64_t>(framesWritten_.load()) << kRowBits |
                          static_cast<std::uint64_t>(row));
    rowHead_ = head;
    startedRow_ = row;
}

int SongPlayer::audibleRow() const
{
    // Frames actually heard: those written, minus those still ahead of the cursor, minus those the
    // device has queued.
    const std::int64_t played =
        framesWritten_.load() - ahead_.load() - (device_ ? device_->queuedFrames() : 0);
    const int head = rowHead_.load();
    for (int k = 0; k < kRowMarks; ++k) {
        const std::uint64_t mark = rowMarks_[(head - k + kRowMarks) % kRowMarks].load();
        // Marks run newest first; with marks (0, row 4) and (6615, row 5) and 5000 frames played,
        // the first mark at or before 5000 gives row 4.
        if (static_cast<std::int64_t>(mark >> kRowBits) <= played)
            return static_cast<int>(mark & ((1u << kRowBits) - 1));
    }
    return -1;
}

std::int64_t SongPlayer::rowStartFrame(int row) const
{
    // Searching newest first gives the latest start of a row that looping has played more than
    // once.
    const int head = rowHead_.load();
    for (int k = 0; k < kRowMarks; ++k) {
        const std::uint64_t mark = rowMarks_[(head - k + kRowMarks) % kRowMarks].load();
        if (static_cast<int>(mark & ((1u << kRowBits) - 1)) == row)
            return static_cast<std::int64_t>(mark >> kRowBits);
    }
    return -1;
}

bool SongPlayer::finished() const
{
    if (!ended_.load()) return false;
    const std::int64_t played =
        framesWritten_.load() - ahead_.load() - (device_ ? device_->queuedFrames() : 0);
    return played >= endFrame_.load();
}

int SongPlayer::replace(const Parse& parse)
{
    // Margin is the number of rows ahead of the playing one that positioning must beat.
    int margin = 2;
    for (;;) {
        std::unique_ptr<Sequencer> next = parse();
        if (!next) return -1;
        const int target = startedRow() + margin;
        if (target >= next->songLength()) {
            // Too near the end to take over: in loop mode the new version
            // starts with the next loop.
            if (!loop_mode_) return -1;
            positionAtRow(*next, fromRow_);
            // Declared before the lock so the old standby is destroyed after the mutex is
            // released, keeping the render thread's try_lock free during the free.
            std::unique_ptr<Sequencer> old;
            std::lock_guard<std::mutex> lock(mutex_);
            old = std::move(standby_.sequencer);
            standby_ = {std::move(next), fromRow_};
            return fromRow_;
        }
        const auto began = std::chrono::steady_clock::now();
        positionAtRow(*next, target);
        const int rowFrames = std::max(1, next->samplesPerRow());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::unique_ptr<Sequencer> old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Offered only while the song has not reached `target`; otherwise `next` stays here,
            // the loop below is skipped and the attempt repeats further ahead.
            if (startedRow() < target) {
                old = std::move(next_.sequencer);
                next_ = {std::move(next), target};
            }
        }
        old.reset();
        for (bool offered = !next; offered;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> lock(mutex_);
            if (!next_.sequencer) {
                // Taken: the standby of the old version goes too.
                old = std::move(standby_.sequencer);
                return target;
            }
            // A song that ended without loop mode can no longer take a new version.
            if (ended_.load()) return -1;
            if (startedRow() > target) {
                old = std::move(next_.sequencer);  // missed its row: try again
                offered = false;
            }
        }
        old.reset();
        // Positioning took `seconds`: leave room for twice that next time.
        const int rowsInTime = static_cast<int>(seconds * 2 * 44100.0 / rowFrames) + 1;
        margin = std::max(margin * 2, rowsInTime);
    }
}

void SongPlayer::maintain(const Parse& parse)
{
    // Swapped-out sequencers are moved out under the lock and destroyed at return, outside it.
    std::unique_ptr<Sequencer> free[2];
    bool needStandby = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free[0] = std::move(retired_[0]);
        free[1] = std::move(retired_[1]);
        needStandby = loop_mode_ && !standby_.sequencer;
    }
    if (!needStandby) return;
    std::unique_ptr<Sequencer> standby = parse();
    if (!standby) return;
    positionAtRow(*standby, fromRow_);
    std::lock_guard<std::mutex> lock(mutex_);
    // replace() may have stored a standby meanwhile; then this one is freed at return.
    if (!standby_.sequencer) standby_ = {std::move(standby), fromRow_};
}

}  // namespace korvo::song
