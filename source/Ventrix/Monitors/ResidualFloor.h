#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Ventrix {

class ComputationalGrid;
class Sensor;
class Variable;
class VariableCntrl;

/// Watches a steady solve whose residuals have stopped falling short of the stop. Where the answer has stopped moving
/// too, the residuals stand at a floor of the arithmetic (what floats, or the grid's own round-off, allow), and the
/// solve ends there; where it still moves, the flow is unsteady (or only the temperature, where the air stands still),
/// and is said to be once, with what moves.
///
/// The watch runs in windows of `window` iterations. A window in which the largest residual over its stop fell below
/// `fall` times the least of the windows before has brought the solve on. One that has not compares the answer (the
/// cell velocities, the temperature and the other scalars) with that at its start. Where each has moved by no more
/// than `stillness` times its own range, a few units of the last place of floats, the residuals stand at a floor;
/// where the residuals have not fallen in `unsteadyWindows` windows in a row and one field has moved by more than
/// `unsteadiness` times its range over the last, the flow is unsteady. A settling solve's residuals can stand for a
/// window or two while its answer still moves by much: that is no unsteady flow.
///
/// Residuals that have met their stop hold the solve no longer: the settling of its temperatures or the air's balance
/// does, and their dips, which follow a swinging answer as they would a settling one, tell nothing of whether it
/// settles. A window in which they met their stop is judged by the answer itself: a settling answer moves by less
/// as it goes in each of its fields, though a swing that dies away moves by more in one window than in the one before
/// where its phase has it so. So each field's move is taken over two windows, the greater of the last two: where the
/// residuals have met their stop in `swingWindows` windows in a row and one field's largest move over the last, a
/// share of its range above `unsteadiness`, makes with the window before it a move no less than `fall` times the least
/// of those of the pairs of windows at the stop that ended before the last two began, the answer does not settle, and
/// the flow is unsteady. The largest move wanders from cell to cell with the phase of a swing, though, and can fall in
/// every window while the swing as a whole comes back: so where the residuals at the stop have stopped falling too, and
/// the root mean square of a field's moves over its cells in the last window exceeds the least of those of the windows
/// at the stop before it by more than a fall, the swing has come back, and the flow is unsteady. What it says moves is
/// then those fields alone.
///
/// A field is compared over an even number of iterations: a window that the end cuts short at an odd count is judged
/// from the iteration after its start, so that a cell that flips between alternate iterations does not read as a move.
/// That count cancels an answer that reverses every iteration too, so each field's move from the window's first
/// iteration to its second is taken besides: where it is more than `stillness` times the field's range, the residuals
/// stand at no floor; where the residuals have not fallen in `unsteadyWindows` windows in a row and it is more than
/// `unsteadiness` times the range, the flow is unsteady, and the answer is said to swing from one iteration to the
/// next. At the stop such a flip is no unsteadiness: a converging solve can hold a cell that flips by a little.
///
/// Nor can the watch tell an unsteady flow from one whose large eddies wander for a thousand iterations before they
/// settle (a ventilated room's do), so it says so only of a solve that ends without converging, judged on its last
/// window, which the end of the solve closes where it has run for half a window or more (a dip of the residuals within
/// it does not unsay what the last whole window found). Otherwise the solve is settling too slowly for its residuals
/// to show it, and goes on.
class ResidualFloor {
public:
    static constexpr int window = 200;
    static constexpr double fall = 0.95;
    static constexpr double stillness = 1e-5;
    static constexpr double unsteadiness = 1e-3;
    static constexpr int unsteadyWindows = 3;
    static constexpr int swingWindows = 4;

    enum class Verdict { Falling, Floor, Unsteady };

    struct Finding {
        Verdict verdict = Verdict::Falling;
        std::string message; ///< for a floor, the first time it is found
        /// The variables (by name, the velocity by its components) whose answer flips from one iteration to the next
        /// by more than `unsteadiness` of its range while the residuals have stood for `flipWindows` windows short of
        /// their stop, and what each does; empty otherwise. It flips where it comes back: two iterations move it by
        /// less than half as much as one, where an answer that swings over many iterations moves twice as far.
        std::vector<std::string> flipping;
        std::string flips;
    };

    /// Windows in a row in which the residuals have not fallen, short of their stop, after which an answer that flips
    /// from one iteration to the next is told to the solve, which can shorten the false time step that drives it.
    static constexpr int flipWindows = 2;

    /// Starts anew, as at the first iteration, where the solve has changed how it steps: what the windows before
    /// found is no measure of those to come. What has been said stays said.
    void restart();

    /// The largest ratio of a residual that is tested to its stop, over the variables that the stop waits for; 0 where
    /// none is tested. Every rank holds the same figures.
    static double largestRatio(const VariableCntrl& variables);

    /// To be asked after each outer iteration of a steady solve that has not converged. Collective.
    Finding observe(int iteration, const VariableCntrl& variables, const ComputationalGrid& grid);

    /// For a steady solve that has ended without converging at `iteration`: what moves, where the last window found
    /// the flow unsteady; empty otherwise, and once said. Collective.
    std::string unsteadinessAtEnd(int iteration, const VariableCntrl& variables, const ComputationalGrid& grid);
    /// After `unsteadinessAtEnd`: where the residuals had stopped falling above their stop over the last
    /// `unsteadyWindows` windows while the answer moved by more than `stillness` of a field's range but nowhere by
    /// more than `unsteadiness`, so that it stands neither at a floor nor unsteady, those residuals and what moves;
    /// empty otherwise.
    const std::string& stallAtEnd() const { return stall_; }

private:
    struct Field {
        std::string name;
        std::string unit;
        const Variable* source = nullptr;           ///< none for the velocity, whose components are the cell velocities
        std::vector<std::vector<float>> components; ///< at the start of the window
        std::vector<std::vector<float>> next;       ///< at the iteration after it
        /// This rank's largest move from the start to the iteration after `next`, taken there: a third copy of the
        /// fields for it alone held 16 bytes a cell of a flow with heat.
        std::optional<double> twoSteps;
    };

    void takeSnapshot(const VariableCntrl& variables);
    /// Of `next`, or where `second` of `twoSteps`.
    void takeNextSnapshot(const VariableCntrl& variables, const ComputationalGrid& grid, bool second = false);
    /// Judges the window that ends at `iteration`, and starts the next.
    Finding closeWindow(int iteration, const VariableCntrl& variables, const ComputationalGrid& grid);

    int windowStart_ = -1;
    double leastBefore_ = 0; ///< the least largest ratio before this window; 0 before the first
    double leastInWindow_ = 0;
    int stalledWindows_ = 0;   ///< in a row, up to this one, in which the residuals have not fallen
    int windowsAtStop_ = 0;    ///< in a row, up to this one, in which the residuals have met their stop
    std::vector<std::vector<double>> movesAtStop_; ///< each field's largest move in each of those, a share of its range
    std::vector<std::vector<double>> wholeMovesAtStop_; ///< and the root mean square of its cells' moves
    std::string unsteadiness_; ///< what the last window found moving, where it found the flow unsteady
    std::string stall_;        ///< what the last window found of stalled residuals and an answer that moves a little
    bool unsteadySaid_ = false;
    bool floorSaid_ = false; ///< a solve that goes on past its floor hears of it once
    std::vector<Field> snapshot_;
};

/// Shortens the false time steps of what flips from one iteration to the next while the residuals stand
/// (ResidualFloor::Finding::flipping). A steady flow's false time steps stand for no time, and a flow that changes in
/// time does so over many of them: the steps are too long for the fields that take turns in each iteration, as those
/// of the temperature and the velocity do under buoyancy where a small body heats still air far more steeply than the
/// estimate of the steps foresaw. So the step of what flips is cut by `cut`: the temperature's, or the other
/// scalars', where they flip, since their step drives the velocities' flip; else the velocities'. Each step is cut
/// `mostCuts` times at most: an answer that still flips then is said to be unsteady at the end.
class FlipStepCuts {
public:
    static constexpr int mostCuts = 3;
    static constexpr float cut = 10;

    /// Cuts the steps of those of `flipping` (by name, the velocity by its components) that its rule picks, and says
    /// which, with their new steps ("Temperature to 0.05 s"); empty where it cuts none.
    std::string shorten(const std::vector<std::string>& flipping, VariableCntrl& variables);

private:
    std::map<const Variable*, int> cuts_; ///< how often each step has been cut
};

/// Tells at the end of a transient solve which of its time steps reached their last iteration without converging, and
/// which of its temperature sensors flipped from one iteration to the next in them, between what values: a time step
/// waits for its residuals alone, and one whose answer flips, as the air below a small hot body heating still air may
/// in steps too long for it, runs to its limit with nothing else to say why. A sensor flips in a step where its last
/// three values turn back, two iterations moving it by less than half as much as one, by more than `unsteadiness`
/// of the range of the temperature field, as the watch of a steady solve judges a flip.
class TimeStepFlips {
public:
    static constexpr double unsteadiness = ResidualFloor::unsteadiness;
    /// How many of the steps that did not converge the end names one by one; of more, the first and the last.
    static constexpr int namedSteps = 5;

    /// After each outer iteration of a time step.
    void observe(std::span<const Sensor* const> sensors);
    /// At the end of a time step that ends at `time` s; `temperature` null where it is not solved. Collective.
    void endStep(double time, bool converged, const Variable* temperature, const ComputationalGrid& grid,
                 std::span<const Sensor* const> sensors);
    /// What the end of the run says; empty where every step converged.
    std::string atEnd(int iterationsPerStep) const;

private:
    struct Flip {
        std::string sensor;
        float lowest = 0, highest = 0;
    };
    std::vector<std::vector<float>> recent_; ///< of each sensor, its values over the last three iterations of the step
    int steps_ = 0;
    std::vector<double> unconverged_; ///< the times at which those steps end, s
    std::vector<Flip> flips_;         ///< in the order in which the sensors first flipped
};

} // namespace Ventrix
