// The emulated printer: the printer's side of the three families' exchanges (docs/printer-protocol.md),
// and the page it would print. The transport (a pty, a socket) is the caller's: bytes that came in
// are fed to the printer, and what it answers is sent back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace printer_peer {

// A: the Tec-type label printers (mode switch, XON/XOFF); B: the Ricoh-type printers (mode query and
// switch); C: the Lapin-type printers (STX...ETX frames with ACK/NAK/status, and the DLE block
// transfer of PRTFL.DAT).
enum class Family { A, B, C };
enum class Fault {
    None,
    Xoff,      // holds the first piece of data with XOFF, and sends XON a moment later
    Nak,       // refuses the first frame or block once (C); A and B: answers NAK, which they ignore
    Busy,      // C: answers "busy" to the first status request
    WrongMode, // A, B: the printer stays in the other mode, whatever it is told
};

struct Options {
    Family family = Family::A;
    Fault fault = Fault::None;
    std::filesystem::path out; // where each job's files go (empty: nowhere)
    uint16_t id = 0x0001;      // the block transfer's printer id
    char modeA = '0';          // the mode a Tec-type printer starts in ('0', '1', 'A')
    char modeB = '1';          // the mode a Ricoh-type printer starts in ('1', '2')
};

// One finished job: what came in, the exchange in words, the commands the page was drawn from.
struct Job {
    std::string raw;        // every byte received for the job, mode switches included
    std::string transcript; // one line per exchange step
    std::string commands;   // the command bytes printed (for C's block transfer, PRTFL.DAT)
    bool blockFile = false; // the commands came as PRTFL.DAT
};

class Printer {
  public:
    explicit Printer(Options options);

    // Bytes from the terminal, at `nowMs` (any steady clock); answers what the printer sends back now.
    std::string Feed(std::string_view bytes, int64_t nowMs);
    // Time passing with nothing received: delayed answers (XON) and the end of a job that has no end
    // marker of its own (a quiet line after data).
    std::string Tick(int64_t nowMs);
    // The connection ended: a job in progress is finished.
    void EndOfConnection();

    const std::vector<Job>& Jobs() const { return jobs_; }
    // Called with each finished job (after its files are written).
    std::function<void(const Job&, int number)> onJob;

  private:
    std::string FeedA(uint8_t byte);
    std::string FeedB(uint8_t byte);
    std::string FeedAB(uint8_t byte, bool tec);
    std::string FeedC(uint8_t byte);
    std::string BlockFrame();
    void Finish();
    void Note(const std::string& line);
    std::string Answer(std::string_view bytes, const std::string& why);

    Options options_;
    char mode_ = 0;
    Job job_;
    bool inJob_ = false;
    std::vector<Job> jobs_;
    int64_t now_ = 0;
    int64_t lastByte_ = 0;
    int64_t xonAt_ = -1;
    bool faultUsed_ = false;
    std::string command_; // A, B: the command being read (after ESC)
    // C
    enum class CState { Idle, Frame, Dle, Block };
    CState cstate_ = CState::Idle;
    std::string frame_;
    bool frameHasEtx_ = false;
    std::string blockFile_;
    int blocksExpected_ = 0;
    int blocksSeen_ = 0;
};

// Draws the commands of a job as the printer's page (one byte per dot, 1 black). Text is drawn in
// the terminal's 16-dot font, barcodes (Code 39) and pictures as dots.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> dots;
    std::vector<std::string> notes; // commands the printer did not understand
};
Page Render(std::string_view commands);

// Writes job N's files into `dir`: job-N.raw, job-N.txt, job-N.png (and job-N-PRTFL.DAT for a block
// transfer). False with the reason in *error.
bool WriteJob(const std::filesystem::path& dir, const Job& job, int number, std::string* error);

} // namespace printer_peer
