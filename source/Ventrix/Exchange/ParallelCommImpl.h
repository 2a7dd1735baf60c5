#pragma once

#include "Tarvollen/SolverManager.h"
#include "Ventrix/Parallel/Mpi.h"

namespace SolverInterface {

class ParallelCommImpl final : public ParallelCommInterface {
public:
    bool isParallelAvailable() const override { return true; }
    int getRank() const override { return Ventrix::Mpi::rank(); }
    int getSize() const override { return Ventrix::Mpi::size(); }
    int allReduceSum(double& value) override { return sum(value); }
    int allReduceSum(float& value) override { return sum(value); }
    int allReduceSum(int& value) override { return sum(value); }
    int barrier() override
    {
        Ventrix::Mpi::barrier();
        return success;
    }
    void broadcast(int root, std::string& text) override { share(root, text); }
    int broadcast(int root, std::uint64_t& value) override { return share(root, value); }
    int broadcast(int root, float& value) override { return share(root, value); }
    int broadcast(int root, int& value) override { return share(root, value); }
    bool broadcast(int root, bool& value) override
    {
        share(root, value);
        return value;
    }

private:
    // MPI's code of the call, which is always its success: the world's calls are left to MPI's default handler, which
    // ends every process at the first failure, so a call that returns has succeeded.
    static constexpr int success = 0;

    template <class T>
    static int sum(T& value)
    {
        value = Ventrix::Mpi::sum(value);
        return success;
    }

    template <class T>
    static int share(int root, T& value)
    {
        Ventrix::Mpi::broadcast(value, root);
        return success;
    }
};

} // namespace SolverInterface
