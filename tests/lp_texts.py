"""LP texts, as lines without a closing "End", that SCIP and HiGHS read
alike: test_lp_reader gives the model each one reads as, and
test_lp_other_readers reads each one, closed by "End", with all three."""

READ_ALIKE = {
    # A line break separates tokens.
    "objective continued": ["Minimize", " obj: 2 x + 3", " e1"],
    "constraint continued": ["Minimize", " obj: x", "Subject To", " c1: x + 2", " e2 >= 3"],
    # A header is a header wherever its line starts.
    "indented Bounds": ["Minimize", " obj: x + y", "Generals", " x", " Bounds", " y free"],
    "indented Bounds after a list": ["Minimize", " obj: x", "Generals", " x", " Bounds"],
    "indented header with its first line": ["Minimize", " obj: x + y", " Subject To c1: x + y >= 1",
                                            "  Bounds x <= 4"],
    "indented list header with its names": ["Minimize", " obj: x + y", "Binaries", " x", " Generals y"],
    # "Bound" opens the bounds section.
    "Bound": ["Minimize", " obj: x + y", "Bound", " x free"],
    # Repeated headers go on with their sections.
    "Subject To twice": ["Minimize", " obj: x + y", "Subject To", " c1: x <= 3", "Subject To", " c2: y <= 4"],
    "Bounds twice": ["Minimize", " obj: x + y + z", "Bounds", " x <= 3", "Binaries", " z", "Bounds", " y <= 4"],
    "lists twice": ["Minimize", " obj: a + b + c + d", "Generals", " a", "Binaries", " b", "Generals", " c",
                    "Binaries", " d"],
    # A comment runs from its "\" to the end of the line.
    "comment after a term": ["Minimize", " obj: x", " + y \\ note: z"],
    "comment line": ["Minimize", " obj: x + y", " \\ Problem name: p"],
    "comment after a line that goes on": ["Minimize", " obj: a + b", "Subject To", " c1: 2 a +",
                                          " 3 b \\ was: b <= 2", " >= 1"],
    # The spellings 'st.', 'ST.' and 'Subject  To'.
    "st.": ["Minimize", " obj: x + y", "st.", " c1: x + y >= 1"],
    "ST.": ["Minimize", " obj: x + y", "ST.", " c1: x + y >= 1"],
    "Subject  To": ["Minimize", " obj: x + y", "Subject  To", " c1: x + y >= 1"],
}
