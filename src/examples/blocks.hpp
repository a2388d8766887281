// The three exported one-integer data blocks, written by lglpst, exlpst and bwlpst.
#pragma once

extern "C" {
extern int lglblk;
extern int exblck;
extern int stpblk;
}
