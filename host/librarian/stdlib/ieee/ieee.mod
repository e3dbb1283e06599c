std_logic_1164 "std_logic_1164.elb" ""
vital_timing "vital_timing.elb" ""
