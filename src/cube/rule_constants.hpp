// The constants of the fully symmetric rules of degree 7 and 9, as the moment equations that
// define them make them.
//
// A fully symmetric rule sums f over the orbit of each generator (every permutation and sign
// change of its components) times one weight per generator. Per unit volume of [-1, 1]^n it
// must give each even monomial x1^2a1 ... xk^2ak up to its degree the moment
// prod 1 / (2 ai + 1). A monomial in k variables sees only the generators with k or more
// nonzero components, so the equations split by k and each part is small. Below, lambda is
// a squared generator component ("radius"), and a weight is per point, per unit volume.
//
// The family has one free parameter, lambda0 = 0.4707, the radius of the generator with
// every component equal; it was fixed in single precision when the rules were derived and is
// kept so. Each expression is evaluated in double precision in the order written, which
// gives the published rules to the last bit; the builders in basic_rules.cpp assemble the
// weights from these, and tests/cpp/basic_rules_test.cpp checks the moment equations.
#pragma once

namespace velquad::cube::rule_constants {

constexpr double kLambda0 = static_cast<double>(0.4707f);
constexpr double kLambda0Squared = kLambda0 * kLambda0;
constexpr double kLambda0Cubed = kLambda0 * kLambda0 * kLambda0;

// x1^2 x2^2 x3^2 x4^2 (degree 9): only the all-lambda0 generator reaches four variables, so
// its weight times 2^n is 1 / (3 lambda0)^4.
constexpr double kThreeLambda0 = 3 * kLambda0;
constexpr double kAllWeight9 = 1 / (kThreeLambda0 * kThreeLambda0 * kThreeLambda0 * kThreeLambda0);

// x1^2 x2^2 x3^2 and x1^4 x2^2 x3^2: in three variables only the generator (l1, l1, l1)
// joins it, with 8 w lambda1^3 = 1/27 - 1/(81 lambda0) and 8 w lambda1^4 = 1/45 - 1/81; their
// quotient is lambda1, and w follows.
constexpr double kLambda1 = 4 / (15 - 5 / kLambda0);
constexpr double kSixLambda1 = 6 * kLambda1;
constexpr double kSixLambda1Cubed = kSixLambda1 * kSixLambda1 * kSixLambda1;
constexpr double kTripleWeight9 = (1 - 1 / (3 * kLambda0)) / kSixLambda1Cubed;

// x1^2a x2^2 (a = 1, 2, 3): in x1 the two-component generators have the nodes lambda1 and
// lambda2, and the all-lambda0 generator, whose weight is known, lambda0. Two unknown weights
// and three equations: lambda2 makes them consistent, (m3 - lambda1 m2) / (m2 - lambda1 m1)
// for the moments m_a less the all-lambda0 part, here times 105; kShare1 gathers that part.
constexpr double kShare1 = (1 - kLambda1 / kLambda0) / 27;
constexpr double kLambda2 =
    (5 - 7 * kLambda1 - 35 * kShare1) / (7 - 35 * kLambda1 / 3 - 35 * kShare1 / kLambda0);

// x1^2a (a = 1..4): the nodes lambda1, lambda2 and lambda3 of the one-component generators
// (the others add to the first two) and lambda0 with its known weight. Three unknown weights
// and four equations: lambda3 = (m4 - s m3 + p m2) / (m3 - s m2 + p m1), s and p the sum and
// product of lambda1 and lambda2, here times 63; kShare2 gathers the all-lambda0 part.
constexpr double kShare2 = kShare1 * (1 - kLambda2 / kLambda0) / 3;
constexpr double kLambda3 =
    (7 - 9 * (kLambda2 + kLambda1) + 63 * kLambda2 * kLambda1 / 5 - 63 * kShare2) /
    (9 - 63 * (kLambda2 + kLambda1) / 5 + 21 * kLambda2 * kLambda1 - 63 * kShare2 / kLambda0);

// The radii that only null rules use: (1/4) in degree 9, (3/4) in degree 7.
constexpr double kRootLambdaNull9 = 0.25;
constexpr double kLambdaNull9 = kRootLambdaNull9 * kRootLambdaNull9;
constexpr double kRootLambdaNull7 = 0.75;
constexpr double kLambdaNull7 = kRootLambdaNull7 * kRootLambdaNull7;

// Lagrange's solution of the x1^2a x2^2 equations for the node x in x1 (x2^2 = lambda1 for
// both two-component generators), the other nodes being lambda0 and `other`.
constexpr double two_axis_weight(double x, double other) {
  return (1 - 7 * (kLambda0 + other) / 5 + 7 * kLambda0 * other / 3) /
         (84 * kLambda1 * x * (x - kLambda0) * (x - other));
}

// Lagrange's solution of the x1^2a equations (a = 1..4) for the node x, the others o1..o3.
constexpr double one_axis_weight(double x, double o1, double o2, double o3) {
  return (1 - 9 * ((o1 + o2 + o3) / 7 - (o1 * o2 + o1 * o3 + o2 * o3) / 5) - 3 * o1 * o2 * o3) /
         (18 * x * (x - o1) * (x - o2) * (x - o3));
}

// The degree-9 basic rule. Generator (l1, l2) puts lambda2 in x1 and (l1, l1) lambda1; the
// latter's weight is what is left of the node lambda1 once the mirror of (l1, l2) and the
// triple generator (the builder subtracts it, n - 2 times) have their share. The
// one-component weights are for nodes lambda1, lambda2, lambda3; the builder subtracts the
// multi-component generators' shares, which grow with n.
constexpr double kPairWeight9 = two_axis_weight(kLambda2, kLambda1);
constexpr double kTwinWeight9 =
    two_axis_weight(kLambda1, kLambda2) - kPairWeight9 * kLambda2 / kLambda1;
constexpr double kAxisWeight9Lambda3 = one_axis_weight(kLambda3, kLambda0, kLambda1, kLambda2);
constexpr double kAxisWeight9Lambda2 = one_axis_weight(kLambda2, kLambda0, kLambda1, kLambda3);
constexpr double kAxisWeight9Lambda1 = one_axis_weight(kLambda1, kLambda0, kLambda2, kLambda3);

// The degree-9 null rows 2 to 4 put 3/4, 5/4 and 2 times the basic rule's weight on the
// all-lambda0 generator (so they differ from it and from each other), and row 5 is the
// degree-3 rule on the centre and (l1): 2 w lambda1 = 1/3.
constexpr double kNullAllWeight9Row2 =
    3 / (4 * (kThreeLambda0 * kThreeLambda0 * kThreeLambda0 * kThreeLambda0));
constexpr double kNullAllWeight9Row3 =
    5 / (4 * (kThreeLambda0 * kThreeLambda0 * kThreeLambda0 * kThreeLambda0));
constexpr double kNullAllWeight9Row4 = 2 / (81 * (kLambda0Squared * kLambda0Squared));
constexpr double kAxisWeight9Row5 = 1 / (6 * kLambda1);

// Pieces of the null rows' equations (see null_row_9 in basic_rules.cpp): the x1^4 x2^2
// and x1^2 x2^2 eliminations, and for the one-variable equations the symmetric functions of
// two nodes and Lagrange's denominators, 7 and 14 times the x1^6 equation's.
constexpr double kFiveThirdsLambda1 = 5 * kLambda1 / 3;
constexpr double kLambda1Less0 = kLambda1 - kLambda0;
constexpr double kPairDenominator9 = 60 * kLambda1 * kLambda2 * (kLambda2 - kLambda1);
constexpr double kEightLambda1Lambda2 = 8 * kLambda1 * kLambda2;
constexpr double kTwinDenominator9 = 36 * kLambda1 * kLambda1;
constexpr double node_sums(double a, double b) { return (a + b) / 5 - a * b / 3; }
constexpr double node_denominator(double x, double a, double b) {
  return 14 * x * (x - a) * (x - b);
}

// The degree-7 rule (Genz and Malik) shares lambda0, lambda1 and lambda2 and adds (3/4)
// for its null rules. x1^2 x2^2 x3^2 gives the all-lambda0 weight 1 / (27 lambda0^3); rows 2
// to 4 take 3/4, 5/4 and 1/2 of it. Row 1's (l1, l1) weight, 1 / (135 lambda1^3), stands as
// it was published, to 15 digits (its last four bits differ from the double value).
constexpr double kAllWeight7 = 1 / (27 * kLambda0 * kLambda0 * kLambda0);
constexpr double kNullAllWeight7Row2 = 1 / (36 * kLambda0Cubed);
constexpr double kNullAllWeight7Row3 = 5 / (108 * kLambda0Cubed);
constexpr double kNullAllWeight7Row4 = kAllWeight7 / 2;
constexpr double kTwinWeight7Published = 0.00970893270012975;
constexpr double kTwinDenominator7 = 36 * (kLambda1 * kLambda1);

}  // namespace velquad::cube::rule_constants
