ALTER TABLE camera ADD COLUMN switcherinput INT;
