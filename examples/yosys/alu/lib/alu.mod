add4 "add4.elb" "add4.itf"
alu "alu.elb" "alu.itf"
fa "fa.elb" "fa.itf"
