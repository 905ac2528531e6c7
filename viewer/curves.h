#pragma once
#include <vector>

// Curves through one data set (X ascending, Y), evaluated at any abscissa.
// A curve keeps pointers to the caller's arrays, which must outlive it and
// stay unchanged; it copies nothing. A failed set-up is a negative Status,
// never an exception.
class TCurveBase {
public:
    TCurveBase(int n, const double* x, const double* y);
    virtual ~TCurveBase() = default;
    TCurveBase(const TCurveBase&) = delete;
    TCurveBase& operator=(const TCurveBase&) = delete;

    virtual double Evaluate(double t);

    // Segment i runs from x[i] to x[i+1]: the first i with t < x[i+1], else
    // the last one. Needs n >= 2.
    static void FindSegment(int n, const double* x, double t, int& left, int& right);

    int Status = 0;
    int Count = 0;
    const double* X = nullptr;
    const double* Y = nullptr;
};

// Cubic interpolating spline with a condition at each end:
//   0: the second derivative is constant on the end segment (a parabola);
//   1: the first derivative at the end is the given value;
//   2: the second derivative at the end is the given value.
class TInterpolate : public TCurveBase {
public:
    enum : int {
        Ok = 0,
        TooFewPoints = -1,
        NotIncreasing = -2,
        BadStartCondition = -3,
        BadEndCondition = -4,
        Singular = -5,
    };

    TInterpolate(int n, const double* x, const double* y, int startCondition, double startValue, int endCondition,
                 double endValue);
    double Evaluate(double t) override;

    std::vector<double> SecondDerivs;   // empty until the set-up produced them
    double FirstDerivAtT = 0.0;
    double SecondDerivAtT = 0.0;
    double StartCondition = 0, StartValue = 0, EndCondition = 0, EndValue = 0;

private:
    int BuildSpline();
    // Without pivoting; refuses a diagonal entry of exactly 0 as built.
    bool SolveTridiagonal(int n, const std::vector<double>& a, std::vector<double> b, const std::vector<double>& c,
                          std::vector<double> r);
};

// Uniform cubic B-spline: starts at the first point, ends at the last and
// smooths the ones between.
class TB_Spline : public TCurveBase {
public:
    using TCurveBase::TCurveBase;
    double Evaluate(double t) override;
};

// Piecewise linear.
class TLinear : public TCurveBase {
public:
    using TCurveBase::TCurveBase;
    double Evaluate(double t) override;
    double Slope = 0.0;
};
