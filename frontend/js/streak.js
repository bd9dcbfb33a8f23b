// PLACEHOLDER: stands in for this module until its real script replaces this file. The page
// shell calls into it only through guards that test whether its functions exist.
