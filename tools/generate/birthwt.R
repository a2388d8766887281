# bwlpst data: the 189 rows of MASS::birthwt (the recommended package shipped with R), the
# columns low, age, lwt, smoke, ptl, ht, ui in that order. ptl stays raw: the example turns it
# into the indicator ptl > 0 on its first call.
# Run from the repository root: Rscript tools/generate/birthwt.R
source("tools/generate/common.R")

rows <- MASS::birthwt[, c("low", "age", "lwt", "smoke", "ptl", "ht", "ui")]
rownames(rows) <- NULL
check(
  "189 rows" = nrow(rows) == 189L,
  "first rows" = all(unname(as.matrix(rows[1:3, ])) ==
                      matrix(c(0, 19, 182, 0, 0, 0, 1,
                               0, 33, 155, 0, 0, 0, 0,
                               0, 20, 105, 1, 0, 0, 0), 3, byrow = TRUE)),
  "59 responses are 1" = sum(rows$low) == 59L,
  "whole numbers" = all(as.matrix(rows) == round(as.matrix(rows)))
)
write_example_data("bwlpst", rows, "int", c(
  "bwlpst data: MASS::birthwt (Hosmer and Lemeshow's low birth weight study, 189 births),",
  "columns low, age, lwt, smoke, ptl (raw), ht, ui."))
